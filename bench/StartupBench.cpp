// Time from process start to the main window shown, and the peak memory of that process: the
// program is started offscreen with a fresh configuration folder and says when its window is up.
// Then the whole of `kv5510 --version` with no display at all, as help2man and a shell meet it.
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Copied into each child's environment, so the program sees the caller's settings apart from the
// ones replaced below.
extern char** environ;

// Monotonic seconds; both the spawn time and the moment the window is reported come from it, so
// the difference is immune to wall-clock changes.
static double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int main() {
    constexpr int runs = 5;
    std::vector<double> times;
    long peakKb = 0;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir config;
        // The overrides come first, and the loop below drops the caller's own XDG_CONFIG_HOME and
        // QT_QPA_PLATFORM (each prefix 16 characters), so the child sees only the fresh folder and
        // offscreen.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "KV5510_STARTUP_PROBE=1",
                                        "XDG_CONFIG_HOME=" + config.path().toStdString()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
                env.emplace_back(*e);
        // Pointers into env's strings, ending in the null that posix_spawn requires; env must stay
        // alive until the spawn.
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        // The child's stdout goes to the write end; the child closes its copy of the read end.
        int out[2];
        if (pipe(out) != 0)
            return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char program[] = KV5510_PATH;
        char* argv[] = {program, nullptr};
        const double t0 = now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0)
            return 1;
        // The parent's write end must be closed, or read never sees end of file and the loop below
        // never ends.
        close(out[1]);
        std::string seen;
        char buf[256];
        double shownAt = 0;
        // Output is accumulated so that "shown" split across two reads is still found; shownAt
        // stays 0 until then, and 0 marks a window never reported.
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
            seen.append(buf, size_t(n));
            if (shownAt == 0 && seen.find("shown") != std::string::npos)
                shownAt = now();
        }
        close(out[0]);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        posix_spawn_file_actions_destroy(&actions);
        if (shownAt == 0) {
            std::fprintf(stderr, "the program did not show its window\n");
            return 1;
        }
        times.push_back(shownAt - t0);
        // Memory is the largest peak of the five runs, while the time is the median, times[2].
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    std::sort(times.begin(), times.end());
    std::printf("startup_to_window: %.3f s\n", times[runs / 2]);
    std::printf("startup_rss: %.1f MB\n", double(peakKb) / 1024.0);

    // Without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM the program has no display to open.
    std::vector<std::string> bare;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
            std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            bare.emplace_back(*e);
    std::vector<char*> bareEnv;
    bareEnv.reserve(bare.size() + 1);
    for (auto& s : bare)
        bareEnv.push_back(s.data());
    bareEnv.push_back(nullptr);
    constexpr int versionRuns = 21;
    std::vector<double> versionTimes;
    for (int r = 0; r < versionRuns; ++r) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = KV5510_PATH;
        char option[] = "--version";
        char* argv[] = {program, option, nullptr};
        // The figure spans spawn to reaped exit, so process start and end are included.
        const double t0 = now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program, &actions, nullptr, argv, bareEnv.data()) != 0)
            return 1;
        int status = 0;
        waitpid(pid, &status, 0);
        versionTimes.push_back(now() - t0);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "kv5510 --version failed without a display\n");
            return 1;
        }
    }
    std::sort(versionTimes.begin(), versionTimes.end());
    // Median of 21 runs is index 10, converted from seconds to ms.
    std::printf("window_version: %.1f ms (kv5510 --version, no display)\n", versionTimes[versionRuns / 2] * 1000);
    return 0;
}
