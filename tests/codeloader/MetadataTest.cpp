#include "platform/base/Sha256.h"
#include "platform/codeloader/CodeLoader.h"
#include "platform/codeloader/MetadataImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using codeloader::CodeLoader;
using codeloader::MetadataImage;
using codeloader::MetadataMode;
using codeloader::MetadataResult;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

TEST(MetadataTest, TheBuildHelpersImageRegisters) {
    std::vector<uint8_t> image = ReadFile(CODELOADER_TEST_METADATA);
    std::vector<uint8_t> payload = ReadFile(CODELOADER_TEST_METADATA_PAYLOAD);
    EXPECT_EQ(image, MetadataImage::Build("Alpha", payload))
        << "the CMake helper and Build() must write the same bytes";

    MetadataImage parsed;
    ASSERT_EQ(MetadataImage::Parse(image, parsed), MetadataResult::OK);
    EXPECT_EQ(parsed.Name, "Alpha");
    EXPECT_EQ(parsed.PayloadSizeBytes, payload.size());
    EXPECT_EQ(parsed.PayloadSha256, base::Sha256::Hex(payload));

    CodeLoader loader;
    EXPECT_EQ(loader.LoadMetadataForAOTAssembly(image, MetadataMode::SuperSet), MetadataResult::OK);
    EXPECT_EQ(loader.RegisteredMetadata(), std::vector<std::string>{"Alpha"});
}

TEST(MetadataTest, RegistrationAnswersAResultCodePerImage) {
    std::vector<uint8_t> payload = Bytes(std::string("a\0b\n\nc", 6));
    std::string digest = base::Sha256::Hex(payload);
    auto image = [&](const std::string& header) {
        std::vector<uint8_t> bytes = Bytes(header);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    std::vector<uint8_t> altered = MetadataImage::Build("Altered", payload);
    altered.back() ^= 1;
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(toupper(c));

    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        MetadataMode mode;
        MetadataResult expected;
    };
    const Case cases[] = {
        {"valid", MetadataImage::Build("System.Core", payload), MetadataMode::SuperSet, MetadataResult::OK},
        {"same name again", MetadataImage::Build("System.Core", {}), MetadataMode::Consistent,
         MetadataResult::AlreadyRegistered},
        {"empty payload", MetadataImage::Build("Empty", {}), MetadataMode::Consistent, MetadataResult::OK},
        {"upper-case digest", image("CODELOADER-METADATA 1\nname=Upper\nsha256=" + upper + "\n\n"),
         MetadataMode::SuperSet, MetadataResult::OK},
        {"empty bytes", {}, MetadataMode::SuperSet, MetadataResult::InvalidImage},
        {"an ELF image",
         Bytes("\x7f"
               "ELF\x02\x01\x01"),
         MetadataMode::SuperSet, MetadataResult::InvalidImage},
        {"header cut short", Bytes("CODELOADER-METADATA 1\nname=Cut\n"), MetadataMode::SuperSet,
         MetadataResult::InvalidImage},
        {"digest missing", image("CODELOADER-METADATA 1\nname=NoDigest\n\n"), MetadataMode::SuperSet,
         MetadataResult::InvalidImage},
        {"short digest", image("CODELOADER-METADATA 1\nname=Short\nsha256=" + digest.substr(1) + "\n\n"),
         MetadataMode::SuperSet, MetadataResult::InvalidImage},
        {"name with a slash", image("CODELOADER-METADATA 1\nname=../x\nsha256=" + digest + "\n\n"),
         MetadataMode::SuperSet, MetadataResult::InvalidImage},
        {"empty name", image("CODELOADER-METADATA 1\nname=\nsha256=" + digest + "\n\n"), MetadataMode::SuperSet,
         MetadataResult::InvalidImage},
        {"newer format", image("CODELOADER-METADATA 2\nname=New\nsha256=" + digest + "\n\n"), MetadataMode::SuperSet,
         MetadataResult::UnsupportedVersion},
        {"payload altered", altered, MetadataMode::SuperSet, MetadataResult::ChecksumMismatch},
        {"no such mode", MetadataImage::Build("Mode", payload), static_cast<MetadataMode>(7),
         MetadataResult::InvalidMode},
    };
    CodeLoader loader;
    for (const Case& c : cases) {
        EXPECT_EQ(loader.LoadMetadataForAOTAssembly(c.bytes, c.mode), c.expected)
            << c.label << ": got "
            << codeloader::MetadataResultName(loader.LoadMetadataForAOTAssembly(c.bytes, c.mode));
    }
    EXPECT_EQ(loader.RegisteredMetadata(), (std::vector<std::string>{"System.Core", "Empty", "Upper"}));
    EXPECT_THROW(MetadataImage::Build("a/b", payload), std::invalid_argument);
}

TEST(MetadataTest, ModesAndResultsAreWrittenByName) {
    EXPECT_STREQ(codeloader::MetadataModeName(MetadataMode::SuperSet), "SuperSet");
    EXPECT_STREQ(codeloader::MetadataModeName(MetadataMode::Consistent), "Consistent");
    const std::pair<MetadataResult, const char*> results[] = {
        {MetadataResult::OK, "OK"},
        {MetadataResult::InvalidImage, "InvalidImage"},
        {MetadataResult::UnsupportedVersion, "UnsupportedVersion"},
        {MetadataResult::ChecksumMismatch, "ChecksumMismatch"},
        {MetadataResult::AlreadyRegistered, "AlreadyRegistered"},
        {MetadataResult::InvalidMode, "InvalidMode"},
        {static_cast<MetadataResult>(99), "Unknown"},
    };
    for (const auto& [result, name] : results) EXPECT_STREQ(codeloader::MetadataResultName(result), name);
    EXPECT_EQ(static_cast<int>(MetadataResult::OK), 0);
}
