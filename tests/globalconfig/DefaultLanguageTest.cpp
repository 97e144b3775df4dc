// The version-check values and the first-run default-language rule over region, system language
// and the stored preference.

#include "platform/framework/Localizer.h"
#include "platform/framework/PrefsStore.h"
#include "tests/globalconfig/GlobalConfigFixture.h"

#include <optional>
#include <string>
#include <vector>

using framework::LanguageId;
using framework::Localizer;
using framework::LogLevel;
using framework::PrefsStore;

namespace {

const char* PREF = "Setting.Language";

std::string KeptText(const std::string& region, const std::string& system) {
    return "Re-checked default language: kept Japanese (default) based on region '" + region +
           "' and system language '" + system + "'.";
}
const char* SWITCHED =
    "Re-checked default language: switched to ChineseSimplified based on region 'my' and system language.";

}  // namespace

class DefaultLanguageTest : public GlobalConfigFixture {
protected:
    std::shared_ptr<Localizer> Loc() { return framework::ModuleRegistry::Get<Localizer>(); }
};

TEST_F(DefaultLanguageTest, RegionAndSystemLanguageChooseTheFirstLanguage) {
    struct Case {
        std::optional<std::string> region;
        LanguageId system;
        std::string storedRegion;
        LanguageId expected;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"MY", LanguageId::ChineseSimplified, "my", LanguageId::ChineseSimplified, SWITCHED},
        {"my", LanguageId::ChineseSimplified, "my", LanguageId::ChineseSimplified, SWITCHED},
        {"my", LanguageId::ChineseTraditional, "my", LanguageId::Japanese, KeptText("my", "ChineseTraditional")},
        {"my", LanguageId::English, "my", LanguageId::Japanese, KeptText("my", "English")},
        {"my", LanguageId::Japanese, "my", LanguageId::Japanese, KeptText("my", "Japanese")},
        {" MY ", LanguageId::ChineseSimplified, " my ", LanguageId::Japanese, KeptText(" my ", "ChineseSimplified")},
        {"TW", LanguageId::ChineseSimplified, "tw", LanguageId::Japanese, KeptText("tw", "ChineseSimplified")},
        {std::nullopt, LanguageId::ChineseSimplified, "", LanguageId::Japanese, KeptText("", "ChineseSimplified")},
        {"", LanguageId::Unspecified, "", LanguageId::Japanese, KeptText("", "Unspecified")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("region '" + c.region.value_or("<none>") + "', system " + framework::LanguageIdName(c.system));
        ASSERT_TRUE(PrefsStore::DeleteKey(PREF, true).IsOk());
        Log().Clear();
        ASSERT_TRUE(Loc()->SetCurrentLanguage(LanguageId::English).IsOk());
        Loc()->SetSystemLanguageOverride(c.system);

        Config().InitializeVersionCheckParams(true, c.region, std::string("Tag-A"));

        EXPECT_EQ(Config().Region(), c.storedRegion);
        EXPECT_TRUE(Config().IsTestAd());
        EXPECT_EQ(Config().ServerTag(), "Tag-A");
        EXPECT_EQ(Loc()->CurrentLanguage(), c.expected);
        EXPECT_EQ(PrefsStore::GetString(PREF), Localizer::StoredNameOf(c.expected));
        EXPECT_TRUE(Log().Contains(LogLevel::Info, c.log))
            << (Log().Entries().empty() ? "" : Log().Entries().back().text);
    }
}

TEST_F(DefaultLanguageTest, TheChoiceIsSavedToDiskAndReadsBackAsTheLanguage) {
    Loc()->SetSystemLanguageOverride(LanguageId::ChineseSimplified);
    Config().InitializeVersionCheckParams(false, std::string("MY"), std::nullopt);

    PrefsStore::ResetForTests();  // the next read comes from the file
    ASSERT_TRUE(PrefsStore::HasKey(PREF));
    EXPECT_EQ(PrefsStore::GetString(PREF), "Chinese");
    EXPECT_EQ(Localizer::LanguageFromStoredName(PrefsStore::GetString(PREF)), LanguageId::ChineseSimplified);
}

TEST_F(DefaultLanguageTest, AStoredPreferenceOfAnyValueLeavesTheLanguageAlone) {
    for (const std::string stored : {"", "English", "Chinese"}) {
        SCOPED_TRACE("stored '" + stored + "'");
        ASSERT_TRUE(PrefsStore::SetString(PREF, stored, true).IsOk());
        ASSERT_TRUE(Loc()->SetCurrentLanguage(LanguageId::Korean).IsOk());
        Loc()->SetSystemLanguageOverride(LanguageId::ChineseSimplified);
        Log().Clear();
        const size_t prefWrites = RecordsOf("pref").size();

        Config().InitializeVersionCheckParams(true, std::string("My"), std::string("MixedCase"));

        EXPECT_EQ(Config().Region(), "my");
        EXPECT_EQ(Config().ServerTag(), "MixedCase");
        EXPECT_EQ(Loc()->CurrentLanguage(), LanguageId::Korean);
        EXPECT_EQ(PrefsStore::GetString(PREF, "<absent>"), stored);
        EXPECT_TRUE(Log().Entries().empty());
        EXPECT_EQ(RecordsOf("pref").size(), prefWrites);
    }
}

TEST_F(DefaultLanguageTest, ASecondCheckReplacesTheValuesButNotTheLanguage) {
    Loc()->SetSystemLanguageOverride(LanguageId::ChineseSimplified);
    Config().InitializeVersionCheckParams(true, std::string("my"), std::string("A"));
    ASSERT_EQ(Loc()->CurrentLanguage(), LanguageId::ChineseSimplified);
    Log().Clear();

    Config().InitializeVersionCheckParams(false, std::nullopt, std::string());

    EXPECT_FALSE(Config().IsTestAd());
    EXPECT_EQ(Config().Region(), "");
    EXPECT_EQ(Config().ServerTag(), "");
    EXPECT_EQ(Loc()->CurrentLanguage(), LanguageId::ChineseSimplified);
    EXPECT_EQ(PrefsStore::GetString(PREF), "Chinese");
    EXPECT_TRUE(Log().Entries().empty());
}

TEST_F(DefaultLanguageTest, BeforeAnyCheckTheRuleTakesTheJapaneseBranch) {
    Loc()->SetSystemLanguageOverride(LanguageId::ChineseSimplified);
    Config().ReCheckDefaultLanguage();
    EXPECT_EQ(Loc()->CurrentLanguage(), LanguageId::Japanese);
    EXPECT_TRUE(Log().Contains(LogLevel::Info, KeptText("", "ChineseSimplified")));
    EXPECT_EQ(PrefsStore::GetString(PREF), "Japanese");
}

TEST_F(DefaultLanguageTest, ARefusedChangeStoresTheLanguageTheLocalizerKept) {
    // Language data for English only: the switch to simplified Chinese is refused.
    testing_support::TempDir data;
    testing_support::WriteFile(data / "English.json", R"({"base_toast_1": "x"})");
    ASSERT_TRUE(Loc()->LoadFrom(data.Path()).IsOk());
    ASSERT_TRUE(Loc()->SetCurrentLanguage(LanguageId::English).IsOk());
    Loc()->SetSystemLanguageOverride(LanguageId::ChineseSimplified);

    Config().InitializeVersionCheckParams(false, std::string("my"), std::nullopt);

    EXPECT_EQ(Loc()->CurrentLanguage(), LanguageId::English);
    EXPECT_EQ(PrefsStore::GetString(PREF), "English");
    EXPECT_TRUE(Log().Contains(LogLevel::Info, SWITCHED));
}

TEST_F(DefaultLanguageTest, RegionIsLowerCasedByTheCurrentCulture) {
    ASSERT_TRUE(PrefsStore::SetString(PREF, "Japanese", true).IsOk());  // keeps the language rule out of the way
    framework::Culture::SetCurrent(framework::Culture::FromLocale("tr_TR"));
    Config().InitializeVersionCheckParams(false, std::string("IN"), std::string("Tr-IN"));
    EXPECT_EQ(Config().Region(), "\u0131n");
    EXPECT_EQ(Config().ServerTag(), "Tr-IN");

    framework::Culture::SetCurrent(framework::Culture::FromLocale("en_US"));
    Config().InitializeVersionCheckParams(false, std::string("IN"), std::nullopt);
    EXPECT_EQ(Config().Region(), "in");
}
