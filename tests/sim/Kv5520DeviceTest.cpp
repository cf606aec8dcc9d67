/*
 * Checks a second simulated chip through the same byte-level BusScript: its control register
 * flags, keyed SHA-1 authentication, key programming by pulse, one command per reset, injected CRC
 * faults, and loading and saving its settings from a bench file. The fixture adds one device to
 * the bench and keeps a pointer to it. It wraps the control-register and message frames in helpers
 * that check each CRC answer along the way.
 */
#include "Kv5520Device.h"
#include "BusScript.h"
#include "SimBench.h"
#include "SimBenchFile.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::protocol::kv5520;
using namespace kv::sim;

namespace {

class Kv5520Chip : public ::testing::Test {
protected:
    Kv5520Chip() {
        auto device = std::make_unique<Kv5520Device>();
        chip = device.get();
        bench.addDevice(std::move(device));
    }

    // Writes the control byte; returns the CRC answer and the byte after it.
    Bytes writeControl(std::uint8_t data) {
        bus.skipRom();
        bus.send({WriteControl, 0x00, 0x00, data});
        return bus.receive(2);
    }
    // Reads the register, checking both CRC answers.
    std::uint8_t readControl() {
        bus.skipRom();
        bus.send({ReadControl, 0x00, 0x00});
        EXPECT_EQ(bus.receive(), Crc8(Bytes{ReadControl, 0x00, 0x00}));
        const std::uint8_t v = bus.receive();
        EXPECT_EQ(bus.receive(), Crc8(Bytes{v}));
        return v;
    }
    // byAddress must hold MessageSize bytes. Each byte sent is answered by a CRC and an echo of
    // the byte. The first CRC covers the command and byte 0; each later CRC covers the address and
    // its byte.
    void writeMessage(const Bytes& byAddress) {
        bus.skipRom();
        bus.send({WriteMessage, 0x00, 0x00});
        for (int a = 0; a < MessageSize; ++a) {
            bus.send({byAddress[a]});
            const Bytes crcInput = a == 0 ? Bytes{WriteMessage, 0x00, 0x00, byAddress[0]}
                                          : Bytes{static_cast<std::uint8_t>(a), byAddress[a]};
            EXPECT_EQ(bus.receive(2), Bytes({Crc8(crcInput), byAddress[a]})) << "address " << a;
        }
    }

    SimBench bench;
    BusScript bus{bench};
    Kv5520Device* chip = nullptr;
};

QByteArray sha1(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

TEST_F(Kv5520Chip, ControlRegisterShowsPorFromPowerUpUntilClear) {
    EXPECT_EQ(readControl(), Por);
    // Writing 0x00 leaves Por set; only the Clear bit removes it.
    EXPECT_EQ(writeControl(0x00), Bytes({Crc8(Bytes{WriteControl, 0x00, 0x00, 0x00}), Por}));
    EXPECT_EQ(readControl(), Por);
    writeControl(Clear);
    EXPECT_EQ(readControl(), 0x00);
}

TEST_F(Kv5520Chip, AuthSetsDoneAfterTheComputeReadsAndDigestIsTheKeyedSha1) {
    Bytes message(MessageSize);
    for (int a = 0; a < MessageSize; ++a)
        message[a] = static_cast<std::uint8_t>(0xA0 + a);
    Kv5520Device::Key key{};
    for (int i = 0; i < KeySize; ++i)
        key[i] = static_cast<std::uint8_t>(i * 17);
    chip->setKey(key);
    // With three compute reads, the first three control reads show Done clear and the fourth shows
    // it set.
    chip->setComputeReads(3);
    writeMessage(message);
    writeControl(Auth);
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(readControl() & Done, 0) << read;
    EXPECT_EQ(readControl() & Done, Done);

    // SHA-1(K || SHA-1(K || M)), M from address 0x13 down; the chip answers address 0x00 first,
    // which is the last output byte.
    QByteArray m;
    // The message is hashed from the highest address down, so byte 0x13 comes first.
    for (int a = MessageSize - 1; a >= 0; --a)
        m.append(static_cast<char>(message[a]));
    const QByteArray k(reinterpret_cast<const char*>(key.data()), KeySize);
    const QByteArray h2 = sha1(k + sha1(k + m));
    Bytes expected;
    for (int a = 0; a < DigestSize; ++a)
        expected.push_back(static_cast<std::uint8_t>(h2[DigestSize - 1 - a]));

    bus.skipRom();
    bus.send({ReadDigest, 0x00, 0x00});
    EXPECT_EQ(bus.receive(), Crc8(Bytes{ReadDigest, 0x00, 0x00}));
    EXPECT_EQ(bus.receive(DigestSize), expected);
    EXPECT_EQ(bus.receive(), Crc8(expected));
}

TEST_F(Kv5520Chip, ProgrammingPulseAfterAKeyBitReplacesThatHalf) {
    Bytes message(MessageSize, 0x00);
    message[0x13] = 0x61; // "a" first, then 19 zero bytes
    writeMessage(message);
    // Because the message is hashed from address 0x13 down, 0x61 at 0x13 is hashed first.
    const QByteArray h = sha1(QByteArray("a") + QByteArray(19, '\0'));
    // Bytes 12 to 19 of the 20-byte digest, its last eight.
    const Bytes last8(h.begin() + 12, h.end());

    bus.pulse(); // without a key bit the pulse does nothing
    EXPECT_EQ(chip->key(), Kv5520Device::Key{});

    EXPECT_EQ(writeControl(Progk0)[0], Crc8(Bytes{WriteControl, 0x00, 0x00, Progk0}));
    bus.pulse();
    // Progk0 replaces key bytes 8 to 15 with the last eight digest bytes and leaves bytes 0 to 7
    // at zero.
    EXPECT_EQ(Bytes(chip->key().begin() + 8, chip->key().end()), last8);
    EXPECT_EQ(Bytes(chip->key().begin(), chip->key().begin() + 8), Bytes(8, 0x00));

    writeControl(Progk1);
    bus.send({0x00}); // any byte before the pulse disarms it
    bus.pulse();
    EXPECT_EQ(Bytes(chip->key().begin(), chip->key().begin() + 8), Bytes(8, 0x00));
}

TEST_F(Kv5520Chip, OneCommandPerResetAndAnUnknownOneSilencesTheChip) {
    // Bytes after a complete frame never start a second command: the CLEAR is not taken.
    bus.skipRom();
    bus.send({ReadRegisters, 0x02, 0x01});
    EXPECT_EQ(bus.receive(), Crc8(Bytes{ReadRegisters, 0x02, 0x01}));
    // This frame comes after a complete read, so the chip ignores it and the bus reads 0xFF.
    bus.send({WriteControl, 0x00, 0x00, Clear});
    EXPECT_EQ(bus.receive(2), Bytes({0xFF, 0xFF}));
    EXPECT_EQ(chip->control(), Por);

    bus.skipRom();
    // 0x99 is no command the chip knows, so the read that follows it is not taken either.
    bus.send({0x99, ReadControl, 0x00, 0x00});
    EXPECT_EQ(bus.receive(3), Bytes({0xFF, 0xFF, 0xFF}));
    // The next reset listens again.
    EXPECT_EQ(readControl(), Por);
}

TEST_F(Kv5520Chip, InjectedCrcFaultsSpoilCrcsButNotEchoes) {
    // These rates make the chip spoil its CRC answers while the echo keeps the byte sent.
    bench.setFaultRates({1, 1.0, 0, 0});
    bus.skipRom();
    bus.send({WriteMessage, 0x00, 0x00, 0x42});
    const Bytes answer = bus.receive(2);
    EXPECT_NE(answer[0], Crc8(Bytes{WriteMessage, 0x00, 0x00, 0x42}));
    EXPECT_EQ(answer[1], 0x42);
}

TEST(Kv5520BenchFile, KeepsTheKeyAndComputeReads) {
    auto device = SimBenchFile::createDevice(QStringLiteral("kv5520"));
    ASSERT_NE(device, nullptr);
    const std::map<QString, QString> section = {
        {QStringLiteral("ROM ID"), QStringLiteral("AA 00 00 00 00 00 01 3C")},
        {QStringLiteral("Key"), QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF")},
        {QStringLiteral("Compute Reads"), QStringLiteral("4")}};
    // An empty QString from loadSettings means no error. The lookup gives nullopt for a key the
    // section lacks.
    EXPECT_EQ(device->loadSettings([&](const QString& key) -> std::optional<QString> {
        const auto it = section.find(key);
        return it == section.end() ? std::nullopt : std::optional(it->second);
    }),
              QString());
    auto* chip = dynamic_cast<Kv5520Device*>(device.get());
    EXPECT_EQ(chip->key()[15], 0xFF);
    EXPECT_EQ(chip->computeReads(), 4);
    // The ROM ID text is read last byte first, so its final 3C lands at index 0.
    EXPECT_EQ(chip->romId()[0], 0x3C);
    int written = 0;
    // Each saved setting that was also loaded must come back as the same text. Counting the
    // matches checks that all three are written back.
    for (const auto& s : chip->settings()) {
        if (section.count(s.key)) {
            EXPECT_EQ(s.value, section.at(s.key));
            ++written;
        }
    }
    EXPECT_EQ(written, int(section.size()));
}

} // namespace
