#pragma once

#include "AddressedPage.h"
#include "AuthCommands.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class Communication;
class Prompt;

// The AUTH page: the chip's CONTROL register (Frame6), the challenge message, the AUTH run with
// its polling, the digest read and the host's keyed SHA-1 check.
class AuthPage : public QWidget, public AddressedPage {
    Q_OBJECT

public:
    AuthPage(Communication& comm, Prompt& prompt, QWidget* parent = nullptr);

    // The register value of the last control read whose CRCs matched; 0 before any.
    std::uint8_t LastControlByte = 0;

    // The key box: Transfer Key of the KEY PGM page fills it.
    void setKeyText(const QString& key);
    // Shows the message of a failed message write; a bad echo of address 0x00 also gives the
    // DATA page's memory buttons back.
    void reportMessageWriteFailure(const MessageWriteResult& result);
    // Hides the result line, as every control operation and page change does.
    void hideAuthStatus();

    // The message of a control write whose CRC did not match.
    static const QString ControlWriteFailed;

Q_SIGNALS:
    // A message write whose echo of address 0x00 failed: the DATA page's memory buttons come
    // back.
    void memoryButtonsReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildKeyFrame(int top);
    void buildMessageFrame(int top);
    void buildControlFrame(int top);
    void buildConfirmFrame(int top);
    // One row of 20 cells by address, 0x13 at the left; returns the cells' left edge (twips).
    template <typename W> void placeRow(std::array<W*, 20>& cells, QWidget* parent, int left, int top);

    // Frame6.
    void onIndicatorToggled(QAbstractButton* indicator, bool checked);
    void onClearClicked();
    void onProgramKeyHalfClicked(int half);
    void onRefreshClicked();
    void readControlReporting();

    // The challenge-response.
    void onGenerateMessageClicked();
    void onSendMessageClicked();
    void onAuthClicked();
    void onReadDigestClicked();
    void onCheckDigestClicked();
    DigestReadOutcome readDigestReporting();
    void Authenticate();

    Communication& m_comm;
    Prompt& m_prompt;

    QLineEdit* m_keyBox = nullptr;
    std::array<QLineEdit*, 20> m_messageCells{};
    std::array<QLineEdit*, 20> m_digestCells{};
    std::array<QLabel*, 20> m_hostResultCells{};
    std::array<QLineEdit*, 8> m_controlBitCells{};
    QAbstractButton* m_doneIndicator = nullptr;
    QAbstractButton* m_porIndicator = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QLabel* m_authStatus = nullptr;
};

} // namespace kv
