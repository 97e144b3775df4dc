// The cache's confinement and commit rules, manifest checks and lookups, tag rules, and launcher-pack.

#include "platform/base/AtomicFile.h"
#include "platform/base/Sha256.h"
#include "platform/packages/ManifestVerifier.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PackRules.h"
#include "platform/packages/PublisherSignature.h"
#include "tests/packages/PackagesTestEnv.h"

#include <sys/stat.h>

#include <functional>
#include <limits>

namespace packages_test {
namespace {

using packages::PackageCache;
using packages::PackageManifest;
using base::Sha256;

// Key files are read with whatever ends their last line; cutting it off lets a search find the
// bare key in the middle of other text. The empty check must come first, since back() on an empty
// string is undefined.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Lists regular files only, relative to root and with forward slashes, so empty folders do not
// show. The directory iterator promises no order, hence the sort before callers compare whole
// lists.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PackagesTest, CacheRefusesNamesThatWouldLeaveItsFolder) {
    PackageCache cache(Tmp() / "persistent/cache/P");
    // Comparing the text with "" instead of testing IsOk makes a failure print the reason.
    ASSERT_EQ(cache.Open().Text(), "");
    auto tmp = cache.MakeTempPath("good.bundle");
    WriteText(tmp, "abc");
    // Size and both digests fit the temp file's content, so the name is the only ground left for
    // refusing the commits below.
    const std::string sha = Sha256::OfBytes("abc");
    for (std::string name : {"../x", "/abs/x", "a\\b", "", "..", ".hidden", "sub/x"}) {
        EXPECT_TRUE(cache.MakeTempPath(name).empty()) << name;
        EXPECT_TRUE(cache.PathOf(name).empty()) << name;
        EXPECT_FALSE(cache.CommitFile(tmp, name, 3, sha, sha).IsOk()) << name;
        WriteText(tmp, "abc");  // a refused commit removes the temp file
    }
    // Only the temp file exists: nothing landed outside, or even inside bundles/.
    EXPECT_EQ(FilesUnder(Tmp() / "persistent"), std::vector<std::string>{"cache/P/temp/" + tmp.filename().string()});

    // A temp file from elsewhere is not moved in either.
    WriteText(Tmp() / "elsewhere", "abc");
    // Everything but the source path would be accepted here: the name is plain and the size and
    // digests fit.
    EXPECT_FALSE(cache.CommitFile(Tmp() / "elsewhere", "good.bundle", 3, sha, sha).IsOk());
}

TEST_F(PackagesTest, CacheCommitsOnlyMatchingFilesAndVouchesThroughTheIndex) {
    fs::path root = Tmp() / "persistent/cache/P";
    // The fields are given in order: file name, size, digest, tags, assets. The three bytes of
    // "abc" are what a matching file must hold.
    PackageManifest::Bundle good{"good.bundle", 3, Sha256::OfBytes("abc"), {}, {}};
    {
        PackageCache cache(root);
        ASSERT_EQ(cache.Open().Text(), "");
        // Right length, wrong content: "abd" has three bytes too, so only the digest that goes
        // with the file, compared with the one the manifest expects, can refuse it.
        auto wrong = cache.MakeTempPath("good.bundle");
        WriteText(wrong, "abd");
        EXPECT_FALSE(cache.CommitFile(wrong, "good.bundle", 3, good.Sha256, Sha256::OfBytes("abd")).IsOk());
        // Here the two digests handed in agree with each other, but the file holds two bytes
        // instead of three, so the size has to be what refuses it.
        auto shortFile = cache.MakeTempPath("good.bundle");
        WriteText(shortFile, "ab");
        EXPECT_FALSE(cache.CommitFile(shortFile, "good.bundle", 3, good.Sha256, good.Sha256).IsOk());
        EXPECT_FALSE(cache.IsCached(good));

        auto tmp = cache.MakeTempPath("good.bundle");
        WriteText(tmp, "abc");
        EXPECT_EQ(cache.CommitFile(tmp, "good.bundle", 3, good.Sha256, good.Sha256).Text(), "");
        EXPECT_TRUE(cache.IsCached(good));
        // A committed file counts as pending until the index is written. It is already reported as
        // cached at this point, for this object; a later object depends on CommitIndex having run.
        EXPECT_EQ(cache.PendingCommitCount(), 1u);
        EXPECT_EQ(cache.CommitIndex().Text(), "");
        EXPECT_EQ(cache.PendingCommitCount(), 0u);
    }
    {
        // A second object on the same folder stands for the next start. It knows the file only
        // through what the first one left on disk, and Reconcile has to compare that with the
        // bundles it is given before IsCached vouches for them.
        PackageCache cache(root);
        ASSERT_EQ(cache.Open().Text(), "");
        EXPECT_FALSE(cache.IsCached(good)) << "unverified until reconciled with the disk";
        ASSERT_TRUE(cache.Reconcile({&good}).IsOk());
        EXPECT_TRUE(cache.IsCached(good));
    }
    // Gone from the index (crash before the commit) but intact on disk: hashed again and kept.
    fs::remove(root / "CacheIndex.txt");
    {
        PackageCache cache(root);
        ASSERT_EQ(cache.Open().Text(), "");
        ASSERT_TRUE(cache.Reconcile({&good}).IsOk());
        EXPECT_TRUE(cache.IsCached(good));
    }
}

TEST_F(PackagesTest, ReconcileReportsAnIndexItCouldNotWrite) {
    fs::path root = Tmp() / "persistent/cache/P";
    PackageManifest::Bundle good{"good.bundle", 3, Sha256::OfBytes("abc"), {}, {}};
    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    // CommitIndex is left out on purpose of the sequence: the bundle reaches its place on disk,
    // but nothing records it, so the next object has to hash it.
    auto tmp = cache.MakeTempPath("good.bundle");
    WriteText(tmp, "abc");
    ASSERT_EQ(cache.CommitFile(tmp, "good.bundle", 3, good.Sha256, good.Sha256).Text(), "");
    // A new start: the file must be hashed again, and the index cannot be replaced.
    PackageCache again(root);
    ASSERT_EQ(again.Open().Text(), "");
    // A directory at the index's path makes the replacement fail, as a file cannot be renamed over
    // a directory. It is made after Open, so that only Reconcile meets it.
    fs::create_directories(again.IndexFile());
    auto error = again.Reconcile({&good}).Text();
    // A result of 0 from rfind with start 0 means that the text begins with the given part. What
    // follows the last colon is the system's reason and is left open.
    EXPECT_EQ(error.rfind("cannot replace " + again.IndexFile().string() + ": ", 0), 0u) << error;
    EXPECT_TRUE(again.IsCached(good)) << "the copy was checked; only the index on disk is behind";
}

TEST(PackageManifestTest, RefusesUnsafeOrInconsistentManifests) {
    // Builds one bundle with one asset. With the defaults the asset covers bytes 0 to 3 of a
    // three-byte bundle, so each row needs to change only the value it is about.
    auto bundle = [](const std::string& name, const std::string& address, int64_t size = 3, int64_t assetSize = 3,
                     int64_t offset = 0) {
        return "{\"name\":\"" + name + "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" + std::string(64, 'a') +
               "\",\"tags\":[],\"assets\":[{\"address\":\"" + address +
               "\",\"name\":\"n\",\"offset\":" + std::to_string(offset) + ",\"size\":" + std::to_string(assetSize) +
               ",\"sha256\":\"" + std::string(64, 'b') + "\"}]}";
    };
    auto doc = [](const std::string& bundles) {
        return "{\"format\":1,\"package\":\"P\",\"version\":\"1\",\"bundles\":[" + bundles + "]}";
    };
    // The unchanged template must be accepted first; otherwise the refusals below could come from
    // a fault in the template itself.
    auto plain = PackageManifest::Parse(doc(bundle("a.bundle", "x/y")), "P", "1");
    EXPECT_TRUE(plain.IsOk()) << plain.GetStatus().Text();
    const int64_t maxBytes = std::numeric_limits<int64_t>::max();
    // The sizes are the largest int64 less one, plus one, which is exactly the limit. The matching
    // row below uses 2 for the second bundle and so goes one past it.
    auto largest =
        PackageManifest::Parse(doc(bundle("a.bundle", "a", maxBytes - 1) + "," + bundle("b.bundle", "b", 1, 1)), "P",
                               "1");
    EXPECT_TRUE(largest.IsOk()) << "sizes that add up to the largest int64 still fit: " << largest.GetStatus().Text();
    // Asset bounds by example, for a bundle of 3 bytes: offset 1 with size 3 ends at 4, and offset
    // 4 with size 0 starts past the end, so both are refused. Offset INT64_MAX with size 1 has an
    // end that does not fit in int64, so the check must not depend on a plain sum. The row with
    // four backslashes yields two in the JSON text and one in the name.
    struct Case {
        std::string json, part;
    } cases[] = {
        {doc(bundle("../x", "a")), "safe file name"},
        {doc(bundle("/abs", "a")), "safe file name"},
        {doc(bundle("a\\\\b", "a")), "safe file name"},
        {doc(bundle("", "a")), "safe file name"},
        {doc(bundle("a.bundle", "../up")), "safe relative path"},
        {doc(bundle("a.bundle", "/root")), "safe relative path"},
        {doc(bundle("a.bundle", "a", 3, 4)), "outside bundle"},
        {doc(bundle("a.bundle", "a", 3, 3, 1)), "outside bundle"},
        {doc(bundle("a.bundle", "a", 3, 0, 4)), "outside bundle"},
        {doc(bundle("a.bundle", "a", 3, 1, INT64_MAX)), "outside bundle"},
        {doc(bundle("a.bundle", "a", -1, 0)), "bundle size is not a non-negative integer"},
        {doc(bundle("a.bundle", "a", 3, -1)), "asset size is not a non-negative integer"},
        {doc(bundle("a.bundle", "a", 3, 1, -1)), "asset offset is not a non-negative integer"},
        {doc(bundle("a.bundle", "a") + "," + bundle("a.bundle", "b")), "listed twice"},
        {doc(bundle("a.bundle", "a") + "," + bundle("b.bundle", "a")), "listed twice"},
        {doc(bundle("a.bundle", "a", maxBytes - 1) + "," + bundle("b.bundle", "b", 2, 2)),
         "the bundle sizes add up to more than 9223372036854775807 bytes"},
        {"[1,2]", "not a JSON object"},
        {"{\"format\":1,\"package\":\"Q\",\"version\":\"1\",\"bundles\":[]}", "package"},
        {"{\"format\":1,\"package\":\"P\",\"version\":\"0.9\",\"bundles\":[]}", "for version \"0.9\", not \"1\""},
        {"{\"package\":\"P\",\"version\":\"1\",\"bundles\":[{\"name\":5}]}", "not a string"},
    };
    for (auto& c : cases) {
        auto m = PackageManifest::Parse(c.json, "P", "1");
        EXPECT_FALSE(m.IsOk()) << c.json;
        EXPECT_EQ(m.GetStatus().Code(), base::StatusCode::InvalidArgument) << c.json;
        // The reference stays valid because m lives until the end of this pass.
        const std::string& error = m.GetStatus().Text();
        EXPECT_EQ(error.rfind("invalid manifest: ", 0), 0u) << c.json << " -> " << error;
        EXPECT_NE(error.find(c.part), std::string::npos) << c.json << " -> " << error;
    }
}

// Escapes in member names and strings read as what they stand for, whether the text is parsed in
// place (read with room for the parser's padding) or copied first; strings without one are the
// same bytes as in the text.
TEST(PackageManifestTest, EscapedNamesAndStringsReadAsWhatTheyStandFor) {
    const std::string sha(64, 'a');
    const std::string json =
        "{\"format\":1,\"package\":\"P\",\"version\":\"1\",\"bundles\":[{\"na\\u006de\":"
        "\"a\\u0062c.bundle\",\"size\":3,\"sha256\":\"" +
        sha +
        "\",\"tags\":[\"t\\\"ag\",\"plain\",\"\"],\"assets\":[{\"address\":\"Dir\\/x.txt\","
        "\"name\":\"x \\\\ y\",\"offset\":0,\"size\":3,\"sha\\u0032\\u00356\":\"" +
        sha + "\"}]}]}";
    std::string padded;
    // Reserving before the assignment leaves at least 64 spare bytes behind the text. The
    // assertion in the loop checks that the assignment kept them, since without that room the
    // in-place case would not be tested.
    padded.reserve(json.size() + 64);
    padded = json;
    for (bool inPlace : {false, true}) {
        ASSERT_GE(padded.capacity(), padded.size() + 64);
        // A std::string can show its spare capacity, while a string_view carries only a pointer
        // and a length, so the second form gives the parser no room it may count on.
        auto parsed = inPlace ? PackageManifest::Parse(padded, "P", "1")
                              : PackageManifest::Parse(std::string_view(json), "P", "1");
        ASSERT_TRUE(parsed.IsOk()) << parsed.GetStatus().Text();
        auto& m = *parsed.Value();
        ASSERT_EQ(m.Bundles.size(), 1u);
        auto& b = m.Bundles[0];
        EXPECT_EQ(b.FileName, "abc.bundle");
        EXPECT_EQ(b.Tags, (std::vector<std::string>{"t\"ag", "plain", ""}));
        ASSERT_EQ(b.Assets.size(), 1u);
        EXPECT_EQ(b.Assets[0].Address, "Dir/x.txt");
        EXPECT_EQ(b.Assets[0].Name, "x \\ y");
        EXPECT_EQ(b.Assets[0].Sha256, sha);
        // The lookup takes the address as it reads after unescaping, and it returns a pointer to
        // the very element of Bundles, not to an equal copy.
        EXPECT_EQ(m.FindAsset("Dir/x.txt").first, &b);
    }
}

TEST(PackageManifestTest, DigestsAreSixtyFourLowerCaseHexCharacters) {
    // Sixteen digits four times over make 64 characters and use every accepted one. The two lines
    // after the first check try 63 and 65.
    const std::string good = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(Sha256::IsDigestText(good));
    EXPECT_FALSE(Sha256::IsDigestText(good.substr(1)));
    EXPECT_FALSE(Sha256::IsDigestText(good + "0"));
    // Each character just outside the accepted ranges, and bytes with the high bit set, at the
    // first, a middle and the last position.
    for (char bad : {'/', ':', '`', 'g', 'A', 'F', '\0', '\x7f', '\x80', '\xb0', '\xe1', '\xff'})
        for (size_t at : {size_t(0), size_t(37), size_t(63)}) {
            // Each case starts from a fresh copy, so exactly one character is wrong and the length
            // stays 64, even with a zero byte. Of the high bytes, \xb0 and \xe1 are '0' and 'a'
            // with the top bit set, which catches a check that drops that bit.
            std::string text = good;
            text[at] = bad;
            EXPECT_FALSE(Sha256::IsDigestText(text)) << "byte " << int(static_cast<unsigned char>(bad)) << " at " << at;
        }
}

// A manifest large enough to be parsed on several threads reads as one parsed in turn: the same
// bundles in the same order (also from a "bundles" member given twice), and a refusal that names
// the first fault in the text's order.
TEST(PackageManifestTest, ALargeManifestReadsAndIsRefusedAsOneParsedInTurn) {
    PackageManifest built;
    built.PackageName = "P";
    built.Version = "1";
    for (int i = 0; i < 6000; ++i) {
        const std::string n = std::to_string(i);
        // The asset runs from 1 to 1 + 3 = 4, right up to the bundle's end, so it is still
        // accepted. Every third bundle gets another tag, which lets a mix-up between neighbours
        // show in the text.
        built.Bundles.push_back({"b" + n + ".bundle",
                                 4,
                                 std::string(64, 'e'),
                                 {i % 3 ? "Base" : "Other"},
                                 {{"d/" + n, "n" + n, 1, 3, std::string(64, 'f')}}});
    }
    const std::string json = built.ToJson();
    ASSERT_GE(json.size(), size_t(1) << 20);
    auto parsed = PackageManifest::Parse(json, "P", "1");
    ASSERT_TRUE(parsed.IsOk()) << parsed.GetStatus().Text();
    // Comparing the whole text covers the order of the bundles and every field that ToJson writes
    // in one step.
    EXPECT_EQ(parsed.Value()->ToJson(), json);

    auto doc = nlohmann::ordered_json::parse(json);
    auto halves = doc;
    auto& all = doc["bundles"];
    // Erasing first puts the new "bundles" member at the end of the ordered object, so the second
    // one, added below, follows it directly.
    halves.erase("bundles");
    halves["bundles"] = nlohmann::ordered_json(all.begin(), all.begin() + 3000);
    std::string twice = halves.dump();
    // A JSON object in memory cannot hold one name twice, so the second half is spliced into the
    // text, just before the closing brace. Bundles 0 to 2999 then come from the first member and
    // 3000 to 5999 from the second.
    twice.insert(twice.size() - 1, ",\"bundles\":" + nlohmann::ordered_json(all.begin() + 3000, all.end()).dump());
    auto appended = PackageManifest::Parse(twice, "P", "1");
    ASSERT_TRUE(appended.IsOk()) << appended.GetStatus().Text();
    EXPECT_EQ(appended.Value()->ToJson(), json);

    // Each change damages a valid document, mostly far into the list. For bundle 100 the asset
    // grows to size 4, so it ends at 1 + 4 = 5 in a bundle of 4 bytes.
    struct Case {
        std::function<void(nlohmann::ordered_json&)> change;
        std::string refusal;
    } cases[] = {
        {[](auto& b) { b[4000]["sha256"] = "xyz"; }, "bundle b4000.bundle has no valid sha256"},
        {[](auto& b) {
             // The later fault is set first, but bundle 3000 comes before 5000 in the text, so its
             // name must be the one reported, whichever part is finished first.
             b[5000]["size"] = -1;
             b[3000]["name"] = "../x";
         },
         "bundle name \"../x\" is not a safe file name"},
        {[](auto& b) { b[100]["assets"][0]["size"] = 4; }, "asset \"d/100\" lies outside bundle b100.bundle"},
        {[](auto& b) { b[5999] = 5; }, "a bundle is not an object"},
        {[](auto& b) { b[2500]["tags"] = "Base"; }, "bundle tags is not an array"},
        {[](auto& b) { b[1].erase("size"); }, "bundle b1.bundle has no size"},
    };
    for (auto& c : cases) {
        auto changed = doc;
        c.change(changed["bundles"]);
        // Indented output also puts line breaks and spaces between the bundles, unlike the compact
        // text used for the cases above.
        const std::string text = changed.dump(1);
        ASSERT_GE(text.size(), size_t(1) << 20);
        auto m = PackageManifest::Parse(text, "P", "1");
        ASSERT_FALSE(m.IsOk()) << c.refusal;
        EXPECT_EQ(m.GetStatus().Text(), "invalid manifest: " + c.refusal);
    }
}

TEST(PackageManifestTest, FindsEveryBundleAndAssetOfALargeManifest) {
    PackageManifest built;
    built.PackageName = "P";
    built.Version = "1";
    for (int i = 0; i < 5000; ++i) {
        PackageManifest::Bundle b;
        b.FileName = "b" + std::to_string(i) + ".bundle";
        b.SizeBytes = 2;
        b.Sha256 = std::string(64, 'c');
        // Two one-byte assets at offsets 0 and 1 fill the two-byte bundle, and the offset later
        // tells which of the two a lookup returned.
        for (int j = 0; j < 2; ++j)
            b.Assets.push_back({"d/" + std::to_string(i) + "/" + std::to_string(j), "n", j, 1, std::string(64, 'd')});
        built.Bundles.push_back(std::move(b));
    }
    auto parsed = PackageManifest::Parse(built.ToJson(), "P", "1");
    ASSERT_TRUE(parsed.IsOk()) << parsed.GetStatus().Text();
    auto& m = *parsed.Value();
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "b" + std::to_string(i) + ".bundle";
        auto* b = m.FindBundle(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->FileName, name);
        for (int j = 0; j < 2; ++j) {
            const std::string address = "d/" + std::to_string(i) + "/" + std::to_string(j);
            // FindAsset returns the bundle and the asset together. The bundle must be the same
            // object that FindBundle gave, so the two lookups have to agree by pointer and not
            // just by name.
            auto [ab, a] = m.FindAsset(address);
            ASSERT_NE(a, nullptr) << address;
            EXPECT_EQ(ab, b) << address;
            EXPECT_EQ(a->Address, address);
            EXPECT_EQ(a->Offset, j) << address;
        }
    }
    // Names run from b0 to b4999, so this is the first one past the end. The addresses below are a
    // shortened and a lengthened form of a real one: neither may match in part.
    EXPECT_EQ(m.FindBundle("b5000.bundle"), nullptr);
    EXPECT_EQ(m.FindBundle(""), nullptr);
    EXPECT_EQ(m.FindAsset("d/0").second, nullptr);
    EXPECT_EQ(m.FindAsset("d/0/0/").first, nullptr);
    PackageManifest empty;
    EXPECT_EQ(empty.FindBundle("b0.bundle"), nullptr) << "a manifest whose index was never built finds nothing";
    EXPECT_EQ(empty.FindAsset("d/0/0").second, nullptr);
}

// A manifest of more than a megabyte has its signature verified beside the hash and the parse;
// the refusals and their order stay those of checking in turn.
TEST(ManifestVerifierTest, ALargeManifestIsRefusedForItsHashThenItsSignatureThenItsContent) {
    PackageManifest built;
    built.PackageName = "P";
    built.Version = "1";
    for (int i = 0; i < 6000; ++i)
        built.Bundles.push_back({"b" + std::to_string(i) + ".bundle", 1, std::string(64, 'e'), {"Base"}, {}});
    const std::string json = built.ToJson();
    ASSERT_GE(json.size(), size_t(1) << 20);
    const std::string broken = json.substr(0, json.size() - 8);  // as large, and cut short
    auto keys = packages::PublisherSignature::Generate();
    ASSERT_TRUE(keys.IsOk());
    auto sign = [&](const std::string& text) {
        return packages::PublisherSignature::Sign(text, keys->SecretKeyHex).Value();
    };
    // Each signature is valid for its own text and wrong for the other, so swapping them yields a
    // well-formed signature that does not verify.
    const std::string signature = sign(json), brokenSignature = sign(broken);
    const std::string name = "manifest PackageManifest_P_1.json: ";
    // The texts are held by reference to save copies of a large string, which is fine while the
    // locals above outlive the table. A row can have several faults at once, and its refusal names
    // the one that must win: with a wrong hash and a wrong signature it is the hash, with a wrong
    // signature and cut-off content it is the signature.
    struct Case {
        const std::string& text;
        std::string hashText;
        const std::string* signature;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {json, Sha256::OfBytes(json) + "\n", &signature, ""},
        {json, Sha256::OfBytes(json), nullptr, ""},
        {json, std::string(64, '0'), &brokenSignature, name + "sha256 mismatch"},
        {json, Sha256::OfBytes(json), &brokenSignature, name + "signature refused: "},
        {broken, Sha256::OfBytes(broken), &signature, name + "signature refused: "},
        {broken, Sha256::OfBytes(broken), &brokenSignature, name + "invalid manifest: "},
    };
    for (auto& c : cases) {
        auto m = packages::ManifestVerifier::Check("P", "1", c.hashText, c.text, c.signature, keys->PublicKeyHex);
        const std::string row = c.refusal.empty() ? "accepted" : c.refusal;
        // An accepted row ends here; the checks after it read an error text that only a refusal
        // has.
        if (c.refusal.empty()) {
            ASSERT_TRUE(m.IsOk()) << row << ": " << m.GetStatus().Text();
            EXPECT_EQ(m.Value()->Bundles.size(), 6000u);
            continue;
        }
        ASSERT_FALSE(m.IsOk()) << row;
        EXPECT_EQ(m.GetStatus().Text().rfind(c.refusal, 0), 0u) << row << " -> " << m.GetStatus().Text();
    }
}

TEST(PackRulesTest, GlobPatterns) {
    struct Case {
        const char* pattern;
        const char* address;
        bool match;
    } cases[] = {
        {"Config/**", "Config/a.json", true},     {"Config/**", "Config/sub/a.json", true},
        {"Config/*", "Config/sub/a.json", false}, {"*.dll", "Main.dll", true},
        {"*.dll", "Code/Main.dll", false},        {"**/*.dll", "Code/Main.dll", true},
        {"**/*.dll", "Main.dll", true},           {"Base/?.txt", "Base/B.txt", true},
        {"Base/?.txt", "Base/BB.txt", false},     {"Config/**", "Configs/a", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(packages::PackRules::Matches(c.pattern, c.address), c.match) << c.pattern << " ~ " << c.address;
}

TEST_F(PackagesTest, LauncherPackRoundTrip) {
    fs::path src = Tmp() / "src";
    WriteText(src / "Config/a.json", "{}");
    WriteText(src / "Misc/b.txt", "bee");
    WriteText(src / ".hidden", "not an asset");
    WriteText(Tmp() / "build/libGame.so", "ELF-ish");
    // No rule fits Misc/b.txt, which must then be packed without tags. The second rule is there
    // for Game.dll, which exists only as an address: the file behind it is called libGame.so.
    WriteText(Tmp() / "rules.json",
              R"({"rules":[{"pattern":"Config/**","tags":["PRELOAD"]},{"pattern":"*.dll","tags":["Base"]}]})");
    fs::path out = Tmp() / "out";
    std::string log;
    ASSERT_EQ(RunPack("build --package DefaultPackage --version 3.1 --assets " + src.string() + " --rules " +
                          (Tmp() / "rules.json").string() + " --extra Game.dll=" +
                          (Tmp() / "build/libGame.so").string() + " --key " + _secretKey + " --out " + out.string(),
                      &log),
              0)
        << log;
    EXPECT_EQ(log.find(Trimmed(ReadText(_secretKey))), std::string::npos) << "the secret key is never printed";

    EXPECT_EQ(ReadText(out / "PackageManifest_DefaultPackage.version"), "3.1\n");
    std::string json = ReadText(out / PackageManifest::ManifestFileName("DefaultPackage", "3.1"));
    EXPECT_EQ(ReadText(out / PackageManifest::HashFileName("DefaultPackage", "3.1")), Sha256::OfBytes(json) + "\n");
    EXPECT_EQ(packages::PublisherSignature::Verify(
                  json, ReadText(out / PackageManifest::SignatureFileName("DefaultPackage", "3.1")), _publicKey)
                  .Text(),
              "");
    auto parsed = PackageManifest::Parse(json, "DefaultPackage", "3.1");
    ASSERT_TRUE(parsed.IsOk()) << parsed.GetStatus().Text();
    auto& m = parsed.Value();
    // The three are Config/a.json, Misc/b.txt and the extra Game.dll; .hidden is left out. The
    // checks by position below depend on the assets folder coming in that order.
    ASSERT_EQ(m->Bundles.size(), 3u);
    EXPECT_EQ(m->Bundles[0].Assets[0].Address, "Config/a.json");
    EXPECT_EQ(m->Bundles[0].Tags, std::vector<std::string>{"PRELOAD"});
    EXPECT_TRUE(m->Bundles[1].Tags.empty());
    auto [bundle, asset] = m->FindAsset("Game.dll");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->Name, "Game.dll");
    EXPECT_EQ(bundle->Tags, std::vector<std::string>{"Base"});
    // The bundle file holds the asset's bytes as they are, with nothing added around them.
    EXPECT_EQ(ReadText(out / bundle->FileName), "ELF-ish");
    EXPECT_EQ(asset->Sha256, Sha256::OfBytes("ELF-ish"));
}

TEST_F(PackagesTest, LauncherPackRefusesEscapingAddressesAndKeepsExistingKeys) {
    WriteText(Tmp() / "f", "x");
    // The last address starts out inside the folder and leaves it only once its steps are
    // followed: a, back out, then one level further up.
    for (std::string address : {"../x", "/abs", "a\\b", "a/../../b"}) {
        std::string log;
        EXPECT_NE(RunPack("build --package P --version 1 --extra '" + address + "=" + (Tmp() / "f").string() +
                              "' --key " + _secretKey + " --out " + (Tmp() / "out").string(),
                          &log),
                  0)
            << address;
        EXPECT_FALSE(fs::exists(Tmp() / "out")) << address;
        // From the out folder, ../x would land exactly here, so this catches a file written before
        // the refusal.
        EXPECT_FALSE(fs::exists(Tmp() / "x"));
    }
    std::string log;
    // The content is kept to show afterwards that the refused run left the key file as it was.
    const std::string key = ReadText(_secretKey);
    EXPECT_NE(RunPack("keygen --secret-out " + _secretKey, &log), 0) << "never overwrites a key";
    EXPECT_NE(log.find("cannot create " + _secretKey + ": File exists"), std::string::npos) << log;
    EXPECT_EQ(ReadText(_secretKey), key);
    struct stat st {};
    ASSERT_EQ(::stat(_secretKey.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the owner only";
    // The refused run must not leave a half-made file beside the key either.
    for (auto& e : fs::directory_iterator(fs::path(_secretKey).parent_path()))
        EXPECT_FALSE(base::AtomicFile::IsTempName(e.path().filename().string())) << e.path();
    // With --if-missing an existing key is no error: the run succeeds and gives out the public
    // key. That it equals the fixture's shows that the secret key was kept and not made anew.
    ASSERT_EQ(RunPack("keygen --secret-out " + _secretKey + " --if-missing --public-out " + (Tmp() / "pub").string(),
                      &log),
              0)
        << log;
    EXPECT_EQ(log.substr(0, 64), _publicKey);
    EXPECT_EQ(ReadText(Tmp() / "pub"), _publicKey + "\n");
}

}  // namespace
}  // namespace packages_test
