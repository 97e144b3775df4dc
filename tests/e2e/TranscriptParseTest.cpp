// The reading of transcripts that every end-to-end test relies on: a line that is not a record
// fails the test that reads it, so a broken transcript writer cannot pass unseen; only a run the
// test killed may end in a cut line.

#include "tests/support/Subprocess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const std::string GOOD = R"({"frame":1,"event":"procedure","name":"ProcedureLaunch"})";

}  // namespace

TEST(TranscriptParseTest, EveryLineThatIsNotARecordFailsTheTest) {
    const char* broken[] = {
        "not json",
        R"([1, 2])",
        R"({"event":"log"})",
        R"({"frame":"1","event":"log"})",
        R"({"frame":1.5,"event":"log"})",
        R"({"frame":1})",
        R"({"frame":1,"event":7})",
        "",
        R"({"frame":1,"event":"log")",
    };
    for (const char* line : broken) {
        SCOPED_TRACE(line);
        std::vector<nlohmann::ordered_json> records;
        EXPECT_NONFATAL_FAILURE(records = ParseTranscript(GOOD + "\n" + line + "\n" + GOOD + "\n"),
                                "transcript line 2");
        EXPECT_EQ(records.size(), 2u) << "the good records around it are kept";
    }
}

TEST(TranscriptParseTest, OnlyAKilledWritersLastLineMayBeCut) {
    const std::string cut = GOOD + "\n" + R"({"frame":2,"ev)";
    EXPECT_EQ(ParseTranscript(cut, TranscriptEnd::MayBeCut).size(), 1u);
    EXPECT_NONFATAL_FAILURE(ParseTranscript(cut), "transcript line 2");
    // Cut in the middle is not a kill's doing.
    EXPECT_NONFATAL_FAILURE(ParseTranscript(R"({"frame":2,"ev)"
                                            "\n" +
                                                GOOD + "\n",
                                            TranscriptEnd::MayBeCut),
                            "transcript line 1");
    EXPECT_EQ(ParseTranscript(GOOD + "\n" + GOOD + "\n").size(), 2u);
}
