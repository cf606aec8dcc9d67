// The bus sequences of a page read and a group write, compared line by line with the golden
// transcripts in golden/. When a change of a sequence is meant, regenerate them with
//   KV_UPDATE_GOLDEN=1 ./build/tests/datapage/datapage_tests --gtest_filter='EpromCommands.*'
// and review the difference before keeping it.
#include "EpromCommands.h"
#include "DataPageBench.h"
#include "Golden.h"

using namespace kv;
using namespace datapage;

namespace {

QString transcriptPath(const char* name) {
    return QStringLiteral(KV_TEST_DATA_DIR "/golden/") + QLatin1StringView(name);
}

TEST(EpromCommands, PageReadAndGroupWriteFollowTheirTranscripts) {
    const auto memory = patternMemory(3);
    const GroupBytes group = {0x00, 0x11, 0xFF, 0x7E, 0x80, 0x01, 0xA5, 0x5A};
    struct Case {
        const char* transcript;
        bool singleDevice;
        std::function<void(DataPageBench&, const Addressing&)> run;
    };
    const Case cases[] = {
        {"read_page_skip_rom.txt", true,
         [&](DataPageBench& b, const Addressing& addressing) {
             PageBuffer buffer{};
             EXPECT_EQ(ReadPage(b.comm(), addressing, 0x20, buffer), ReadPageOutcome::Read);
             EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), memory.begin() + 0x20));
         }},
        {"read_page_match_rom.txt", false,
         [&](DataPageBench& b, const Addressing& addressing) {
             PageBuffer buffer{};
             EXPECT_EQ(ReadPage(b.comm(), addressing, 0x60, buffer), ReadPageOutcome::Read);
             EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), memory.begin() + 0x60));
         }},
        {"write_group.txt", true,
         [&](DataPageBench& b, const Addressing& addressing) {
             // The chip still has a 1 wherever the group keeps one, so every byte reads back equal.
             auto chip = memory;
             for (int k = 0; k < 8; ++k)
                 chip[0x28 + k] |= group[k];
             b.chip().setMemory(chip);
             const GroupWriteResult result = WriteMemoryGroup(b.comm(), addressing, 0x28, group);
             EXPECT_EQ(result.outcome, GroupWriteResult::Outcome::Programmed);
             for (int k = 0; k < 8; ++k)
                 EXPECT_EQ(b.chip().memory()[0x28 + k], group[k]) << k;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript);
        DataPageBench b;
        b.chip().setMemory(memory);
        const Addressing addressing = c.singleDevice ? Addressing::Skip() : Addressing::Match(b.chip().romId());
        b.trace().clear();
        c.run(b, addressing);
        testkit::ExpectMatchesGolden(b.trace().lines(), transcriptPath(c.transcript));
    }
}

} // namespace
