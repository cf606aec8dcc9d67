#pragma once

#include <QString>

#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// A client of the line-driver chip's serial side in plain POSIX calls, for tests that check the
// bytes themselves: the port in raw mode at 9600 baud, bytes written as given, answers read one
// at a time with a timeout that only keeps a missing answer from hanging the test. The port's
// rate can be changed, as a client does after changing the chip's.
class LineDriverClient {
public:
    static constexpr int AnswerTimeoutMs = 2000;

    explicit LineDriverClient(const QString& port) { open(port); }
    ~LineDriverClient() { close(); }
    LineDriverClient(const LineDriverClient&) = delete;
    LineDriverClient& operator=(const LineDriverClient&) = delete;

    bool open(const QString& port) {
        close();
        m_fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios tio{};
        if (::tcgetattr(m_fd, &tio) != 0) {
            close();
            return false;
        }
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
            close();
            return false;
        }
        return true;
    }
    // The port's rate from now on (a B... constant); what was written before went at the old one.
    bool setSpeed(speed_t speed) {
        termios tio{};
        return ::tcgetattr(m_fd, &tio) == 0 && ::cfsetspeed(&tio, speed) == 0 && ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    int fd() const { return m_fd; }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool isOpen() const { return m_fd >= 0; }

    bool send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

    std::optional<std::uint8_t> answer(int timeoutMs = AnswerTimeoutMs) {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN))
            return std::nullopt;
        std::uint8_t byte = 0;
        if (::read(m_fd, &byte, 1) != 1)
            return std::nullopt;
        return byte;
    }
    // Up to count answers; fewer when one does not come.
    std::vector<std::uint8_t> answers(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            const auto byte = answer();
            if (!byte)
                break;
            bytes.push_back(*byte);
        }
        return bytes;
    }
    // Sends the bytes and reads count answers.
    std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& bytes, std::size_t count) {
        if (!send(bytes))
            return {};
        return answers(count);
    }

private:
    int m_fd = -1;
};
