#pragma once

#include "AddressedPage.h"
#include <QWidget>

#include <array>
#include <random>

class QLabel;
class QLineEdit;

namespace kv {

class Communication;
class Prompt;
class WaitCursor;
class AuthPage;

// The KEY PGM page: programs a fresh key into the chip from two random messages, one per key
// half, computes the key the chip made of them and hands it to the AUTH page. The step-by-step
// buttons are there but hidden.
class KeyProgrammingPage : public QWidget, public AddressedPage {
    Q_OBJECT

public:
    KeyProgrammingPage(Communication& comm, Prompt& prompt, AuthPage& auth, QWidget* parent = nullptr);

    // lblKey from the two message boxes as they stand.
    void DetermineKey();

private:
    void onGenerateKeyClicked();
    void onTransferKeyClicked();
    void onSendMessagesClicked();
    void onStartHalfClicked(int half);
    void onProgramPulseClicked();

    void seedFromClock();
    void fillRandom(int half);
    // Writes the message of box half; false after the failure was shown.
    bool writeMessage(int half);
    // The key is shown as programmed only after the chip has authenticated a fresh random
    // message with it; otherwise one message says so and lblKey keeps what it showed.
    void verifyKey(const QString& key, WaitCursor& hourglass);

    Communication& m_comm;
    Prompt& m_prompt;
    AuthPage& m_auth;
    std::mt19937 m_random;
    // "Start Upper 64 bits" sent its control byte: the next pulse completes the key.
    bool m_upperStarted = false;

    std::array<QLineEdit*, 2> m_randomMessageBoxes{};
    QLabel* m_keyStatus = nullptr;
    QLabel* m_generatedKey = nullptr;
};

} // namespace kv
