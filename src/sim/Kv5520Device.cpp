/*
 * Simulates a SHA-1 authentication chip: register commands go to the Kv5520Registers member, and
 * the rest works on a message buffer written byte by byte, a control register and a digest. A
 * control write with the Auth bit computes the keyed digest of key and message at once but
 * publishes it only after a set number of control reads, which stand in for computing time. The
 * Progk bits arm a programming pulse that loads half the key from an unkeyed hash of the message.
 * A reset, or any byte after a frame outside a message write, disarms it.
 */
#include "Kv5520Device.h"

#include "HexText.h"

#include <QCryptographicHash>

#include <algorithm>

namespace kv::sim {

using namespace kv::protocol::kv5520;

namespace {

const QString KeyKey = QStringLiteral("Key");
const QString ComputeReadsKey = QStringLiteral("Compute Reads");

QByteArray sha1(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// The message as every SHA-1 input takes it: address 0x13 first.
QByteArray highFirst(const Kv5520Device::Message& message) {
    QByteArray out;
    for (int a = MessageSize - 1; a >= 0; --a)
        out.append(static_cast<char>(message[a]));
    return out;
}

} // namespace

Kv5520Device::Kv5520Device(const RomId& romId) : m_romId(romId) {}

Kv5520Device::Digest Kv5520Device::keyedDigest(const Key& key, const Message& message) {
    const QByteArray k(reinterpret_cast<const char*>(key.data()), KeySize);
    // Inner hash over key then reversed message, outer hash over key then inner hash; the result
    // is reversed again, so digest[0] is the last hash byte.
    const QByteArray h2 = sha1(k + sha1(k + highFirst(message)));
    Digest digest{};
    for (int a = 0; a < DigestSize; ++a)
        digest[a] = static_cast<std::uint8_t>(h2[DigestSize - 1 - a]);
    return digest;
}

std::array<std::uint8_t, KeyHalfSize> Kv5520Device::keyHalf(const Message& message) {
    // The half is the last KeyHalfSize bytes of the hash, in hash order, taking DigestSize as the
    // hash length.
    const QByteArray h = sha1(highFirst(message));
    std::array<std::uint8_t, KeyHalfSize> half{};
    for (int i = 0; i < KeyHalfSize; ++i)
        half[i] = static_cast<std::uint8_t>(h[DigestSize - KeyHalfSize + i]);
    return half;
}

int Kv5520Device::frameLength(std::uint8_t command) const {
    // Register commands are looked up first, so a command byte both know takes the register frame
    // length.
    if (const int registerFrame = Kv5520Registers::frameLength(command))
        return registerFrame;
    switch (command) {
    case ReadControl:
    case WriteMessage:
    case ReadDigest:
        return 3;
    case WriteControl:
        return 4;
    default:
        return 0;
    }
}

void Kv5520Device::resetFunction() {
    m_step = Step::Done;
    m_armed = 0;
}

void Kv5520Device::frameReceived(std::span<const std::uint8_t> frame) {
    m_step = Step::Done;
    // The register set answers through the callback, its flag choosing a CRC byte or a plain one.
    if (Kv5520Registers::frameLength(frame[0]) != 0) {
        m_registers.frameReceived(frame,
                                  [this](std::uint8_t answer, bool crc) { crc ? sendCrc(answer) : send(answer); });
        return;
    }
    switch (frame[0]) {
    case WriteControl:
        controlWritten(frame[3]);
        break;
    case ReadControl:
        controlRead();
        break;
    case WriteMessage:
        // The CRC of the command comes with the first data byte's.
        m_address = 0;
        m_step = Step::MessageData;
        break;
    case ReadDigest:
        digestRead();
        break;
    }
}

void Kv5520Device::afterFrame(std::uint8_t byte) {
    switch (m_step) {
    case Step::MessageData:
        messageByte(byte);
        break;
    case Step::Done: // anything but the pulse disarms
        m_armed = 0;
        break;
    }
}

void Kv5520Device::controlWritten(std::uint8_t data) {
    // Clear drops DONE and POR and cancels a pending computation; Auth in the same byte is applied
    // after it, so the computation still starts.
    if (data & Clear) {
        m_control &= static_cast<std::uint8_t>(~(Done | Por));
        m_readsLeft = -1;
    }
    if (data & Auth) {
        m_control &= static_cast<std::uint8_t>(~Done);
        // Computed now from the current key and message; later message writes do not change it,
        // and it waits in m_computing until the reads run out.
        m_computing = keyedDigest(m_key, m_message);
        m_readsLeft = std::max(m_computeReads, 0);
    }
    // Every control write replaces the arming, so one without Progk0 or Progk1 disarms.
    m_armed = data & (Progk0 | Progk1);
    // Answered with the frame's CRC, then the control byte as it stands, without its own CRC.
    sendCrc(Crc8(receivedFrame()));
    send(m_control);
}

void Kv5520Device::controlRead() {
    sendCrc(Crc8(receivedFrame()));
    // Computing time passes in control reads, so polling sees DONE after a fixed number of them.
    if (m_readsLeft == 0) {
        m_digest = m_computing;
        m_control |= Done;
        m_readsLeft = -1;
    } else if (m_readsLeft > 0) {
        --m_readsLeft;
    }
    send(m_control);
    // The control byte is followed by a CRC computed from it alone.
    sendCrc(Crc8Step(m_control, 0));
}

void Kv5520Device::messageByte(std::uint8_t byte) {
    m_message[m_address] = byte;
    // The first byte's CRC covers the whole command frame plus the byte; later ones cover address
    // and byte, such as {05, byte}; each byte is echoed after its CRC.
    if (m_address == 0) {
        std::vector<std::uint8_t> sent(receivedFrame().begin(), receivedFrame().end());
        sent.push_back(byte);
        sendCrc(Crc8(sent));
    } else {
        const std::array<std::uint8_t, 2> sent = {static_cast<std::uint8_t>(m_address), byte};
        sendCrc(Crc8(sent));
    }
    send(byte);
    // After the last byte the step is Done, so the next byte disarms and is otherwise ignored.
    if (++m_address == MessageSize)
        m_step = Step::Done;
}

void Kv5520Device::digestRead() {
    sendCrc(Crc8(receivedFrame()));
    // Sends the published digest, so before DONE it is still the previous one.
    for (auto b : m_digest)
        send(b);
    sendCrc(Crc8(m_digest));
}

bool Kv5520Device::programmingPulse() {
    // Arming is taken and cleared first, so each arming serves at most one pulse, whether or not
    // it takes.
    const std::uint8_t armed = m_armed;
    m_armed = 0;
    if (!armed || !programmingTakes())
        return false;
    const Key before = m_key;
    const auto half = keyHalf(m_message);
    // The key half is overwritten, not ANDed; with both bits set the same half goes into both
    // halves.
    if (armed & Progk1) // upper half: the first 8 key bytes
        std::copy(half.begin(), half.end(), m_key.begin());
    if (armed & Progk0)
        std::copy(half.begin(), half.end(), m_key.begin() + KeyHalfSize);
    return m_key != before;
}

std::vector<SimSetting> Kv5520Device::settings() const {
    std::vector<SimSetting> out = {{RomIdKey, RomIdText(m_romId, RomIdLayout::Spaced)},
                                   {KeyKey, hexBytes(m_key)},
                                   {ComputeReadsKey, QString::number(m_computeReads)}};
    m_registers.appendSettings(out);
    return out;
}

QString Kv5520Device::loadSettings(const SimSettingLookup& lookup) {
    if (QString error = loadRomIdSetting(lookup, m_romId); !error.isEmpty())
        return error;

    if (const auto text = lookup(KeyKey)) {
        if (const QString error = parseHexBytes(*text, m_key); !error.isEmpty())
            return keyError(KeyKey, error);
    }
    if (const auto text = lookup(ComputeReadsKey)) {
        bool ok = false;
        const int reads = text->toInt(&ok);
        // Compute Reads must be a whole number of at least 0; the registers load last, so their
        // errors come only once this device's own settings have passed.
        if (!ok || reads < 0)
            return keyError(ComputeReadsKey, QStringLiteral("\"%1\" is not a number of reads").arg(*text));
        m_computeReads = reads;
    }
    return m_registers.loadSettings(lookup);
}

} // namespace kv::sim
