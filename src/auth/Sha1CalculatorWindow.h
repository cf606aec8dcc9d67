#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;

namespace kv {

class Prompt;

// The SHA1/HMAC window: SHA-1 of a message, of key then message, and the two-stage keyed digest
// the AUTH page checks a chip with, all on the host from hexadecimal text.
class Sha1CalculatorWindow : public QWidget {
    Q_OBJECT

public:
    explicit Sha1CalculatorWindow(Prompt& prompt, QWidget* parent = nullptr);

    // How QUIT ends the program at once; the tests replace it.
    void setExitNow(std::function<void()> exitNow) { m_exitNow = std::move(exitNow); }

private:
    void onMessageDigestClicked();
    void onKeyMessageDigestClicked();
    void onHmacClicked();

    Prompt& m_prompt;
    std::function<void()> m_exitNow;
    QLineEdit* m_keyBox = nullptr;
    QLineEdit* m_messageBox = nullptr;
    QLineEdit* m_digestBox = nullptr;
};

} // namespace kv
