// Culture data from locale names and the process environment, culture-aware lower-casing, and
// the system language the localizer reads from the same environment.
#include "platform/framework/Culture.h"
#include "platform/framework/Localizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using framework::Culture;

// Checks how locale names turn into cultures, what symbols and lower-casing those cultures give,
// and how environment variables choose the process locale name and the system language.
// Environment variables and the current culture belong to the whole process, so the tests that
// change them put the old values back: the LocaleEnvironment fixture does it for the variables,
// and the test of the current culture does it by hand. Where cultures themselves are compared, the
// check is that both sides are the same shared instance, not that their symbols agree.
TEST(Culture, InvariantSymbols) {
    auto c = Culture::Invariant();
    EXPECT_EQ(c->Name(), "");
    EXPECT_EQ(c->DecimalSeparator(), ".");
    EXPECT_EQ(c->GroupSeparator(), ",");
    EXPECT_EQ(c->PositiveSign(), "+");
    EXPECT_EQ(c->NegativeSign(), "-");
    EXPECT_EQ(c->NaNSymbol(), "NaN");
    EXPECT_EQ(c->PositiveInfinitySymbol(), "Infinity");
    EXPECT_EQ(c->NegativeInfinitySymbol(), "-Infinity");
}

TEST(Culture, SymbolsOfNamedCultures) {
    struct Case {
        std::string locale, name, decimal, group;
    };
    // The spelling is normalised before it becomes the name: "de_DE.UTF-8" loses its encoding and
    // "de-DE" gets an underscore, so both report de_DE.
    const std::vector<Case> cases = {
        {"de_DE", "de_DE", ",", "."}, {"de_DE.UTF-8", "de_DE", ",", "."}, {"de-DE", "de_DE", ",", "."},
        {"en_US", "en_US", ".", ","}, {"fr_FR", "fr_FR", ",", "\u202F"},  {"ja_JP", "ja_JP", ".", ","},
    };
    for (const auto& c : cases) {
        auto culture = Culture::FromLocale(c.locale);
        EXPECT_EQ(culture->Name(), c.name) << c.locale;
        EXPECT_EQ(culture->DecimalSeparator(), c.decimal) << c.locale;
        EXPECT_EQ(culture->GroupSeparator(), c.group) << c.locale;
        EXPECT_EQ(culture->PositiveSign(), "+") << c.locale;
        EXPECT_EQ(culture->NegativeSign(), "-") << c.locale;
        EXPECT_EQ(culture->NaNSymbol(), "NaN") << c.locale;
        // Named cultures use the infinity sign U+221E, where the invariant culture spells out the
        // word.
        EXPECT_EQ(culture->PositiveInfinitySymbol(), "\u221E") << c.locale;
        EXPECT_EQ(culture->NegativeInfinitySymbol(), "-\u221E") << c.locale;
    }
    EXPECT_EQ(Culture::FromLocale("de_DE"), Culture::FromLocale("de_DE.UTF-8")) << "one culture per name";
}

TEST(Culture, UnknownOrNeutralNamesGiveTheInvariantCulture) {
    // Besides the neutral names, this covers a name of the right shape that matches no known
    // locale (xx_YY) and text that is no locale name at all, such as one with a path in it. They
    // all end at the shared invariant instance, so a caller gets a usable culture and not null.
    for (const char* name : {"", "C", "POSIX", "C.UTF-8", "xx_YY", "zz", "de_DE/../x", "de DE"}) {
        EXPECT_EQ(Culture::FromLocale(name), Culture::Invariant()) << name;
    }
}

TEST(Culture, LowerCasingFollowsTheCulture) {
    // The same "I" gives U+0131 here and a plain i under en_US below, so a lower-cased string can
    // only be compared with another one made under a culture with the same casing rules.
    EXPECT_EQ(Culture::FromLocale("tr_TR")->ToLower("I"), "\xC4\xB1");  // dotless i
    EXPECT_EQ(Culture::FromLocale("tr_TR")->ToLower("\xC4\xB0"), "i");  // dotted capital I
    EXPECT_EQ(Culture::FromLocale("en_US")->ToLower("I"), "i");
    EXPECT_EQ(Culture::Invariant()->ToLower("EU-West I"), "eu-west i");
    // The capital is two bytes in UTF-8 (C3 84) and becomes C3 A4, so casing has to work on whole
    // characters and not only on ASCII bytes.
    EXPECT_EQ(Culture::FromLocale("de_DE")->ToLower("\xC3\x84PFEL"), "\xC3\xA4pfel");
    EXPECT_EQ(Culture::Invariant()->ToLower(" Mixed Case \t"), " mixed case \t") << "nothing but the case changes";
    EXPECT_EQ(Culture::Invariant()->ToLower(""), "");
}

TEST(Culture, CurrentIsSharedAndReplaceable) {
    auto before = Culture::CurrentPtr();
    Culture::SetCurrent(Culture::FromLocale("de_DE"));
    EXPECT_EQ(Culture::Current().Name(), "de_DE");
    // Setting null selects the invariant culture; the current pointer does not become null.
    Culture::SetCurrent(nullptr);
    EXPECT_EQ(Culture::CurrentPtr(), Culture::Invariant());
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this line and the
    // changed culture does not leak into later tests.
    Culture::SetCurrent(before);
}

// Restores the locale variables a test changes.
class LocaleEnvironment : public ::testing::Test {
protected:
    // A variable that a test sets must be listed here, or its change outlives the test. The order
    // matters too, since the saved values are matched to these names by index.
    static constexpr const char* VARS[] = {"LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        for (const char* v : VARS) {
            const char* value = std::getenv(v);
            // The value is copied because a later setenv may invalidate the pointer from getenv.
            // An unset variable is kept as nullopt, apart from one that is set but empty.
            _saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(VARS); ++i) Set(VARS[i], _saved[i]);
    }
    // Unsets the variable for nullopt but sets it to an empty string for "", since the cases below
    // need to tell these two states apart.
    static void Set(const char* var, const std::optional<std::string>& value) {
        if (value) setenv(var, value->c_str(), 1);
        else unsetenv(var);
    }

private:
    std::vector<std::optional<std::string>> _saved;
};

TEST_F(LocaleEnvironment, ProcessLocaleName) {
    using V = std::optional<std::string>;
    struct Case {
        V lcAll, lcNumeric, lang;
        std::string expected;
    };
    // The first non-empty variable among LC_ALL, LC_NUMERIC and LANG decides, and the search stops
    // there even if it names a neutral locale. What follows a dot or an @ is dropped, so
    // "sr_RS@latin" gives sr_RS.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "de_DE.UTF-8", "de_DE"},
        {std::nullopt, std::nullopt, "ja_JP", "ja_JP"},
        {std::nullopt, std::nullopt, "sr_RS@latin", "sr_RS"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {std::nullopt, std::nullopt, "C", ""},
        {std::nullopt, std::nullopt, "C.UTF-8", ""},
        {std::nullopt, std::nullopt, "POSIX", ""},
        {std::nullopt, std::nullopt, "", ""},
        {"fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "fr_FR"},
        {std::nullopt, "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},
        {"", "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},  // an empty variable counts as unset
        {"", "", "en_US.UTF-8", "en_US"},
        {"C", "de_DE.UTF-8", "en_US.UTF-8", ""},  // LC_ALL=C wins over the rest
    };
    for (const auto& c : cases) {
        // All three are written for every case, the unset ones included, so nothing remains from
        // the case before or from the shell that started the test.
        Set("LC_ALL", c.lcAll);
        Set("LC_NUMERIC", c.lcNumeric);
        Set("LANG", c.lang);
        EXPECT_EQ(Culture::ProcessLocaleName(), c.expected)
            << "LC_ALL=" << c.lcAll.value_or("(unset)") << " LC_NUMERIC=" << c.lcNumeric.value_or("(unset)")
            << " LANG=" << c.lang.value_or("(unset)");
    }
}

TEST_F(LocaleEnvironment, SystemLanguageFromLcAllThenLcMessagesThenLang) {
    using framework::LanguageId;
    using V = std::optional<std::string>;
    struct Case {
        V lcAll, lcMessages, lang;
        LanguageId expected;
    };
    // The order is as for the number locale but with LC_MESSAGES in the middle, so one process can
    // format numbers for one locale and show text in the language of another.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "ja_JP.UTF-8", LanguageId::Japanese},
        {std::nullopt, "ko_KR.UTF-8", "ja_JP.UTF-8", LanguageId::Korean},
        {"en_US.UTF-8", "ko_KR.UTF-8", "ja_JP.UTF-8", LanguageId::English},
        {"", "ko_KR.UTF-8", "ja_JP.UTF-8", LanguageId::Korean},  // an empty variable counts as unset
        {"", "", "zh_TW.UTF-8", LanguageId::ChineseTraditional},
        {"C", "ko_KR.UTF-8", "ja_JP.UTF-8", LanguageId::Unspecified},  // LC_ALL wins even naming no language
        {std::nullopt, std::nullopt, std::nullopt, LanguageId::Unspecified},
    };
    // One localizer serves all the cases, so SystemLanguage has to read the environment on each
    // call; an answer remembered from the first case, Japanese, would fail the second, which
    // expects Korean.
    framework::Localizer localizer;
    for (const auto& c : cases) {
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        EXPECT_EQ(framework::LanguageIdName(localizer.SystemLanguage()), framework::LanguageIdName(c.expected))
            << "LC_ALL=" << c.lcAll.value_or("(unset)") << " LC_MESSAGES=" << c.lcMessages.value_or("(unset)")
            << " LANG=" << c.lang.value_or("(unset)");
    }
}

TEST(LocalizerTest, ChineseRegionsAndScriptsThatMeanTraditionalCharacters) {
    using framework::LanguageId;
    // A script in the name outranks the region: HK alone means traditional, yet "zh-Hans-HK" is
    // simplified, and SG alone means simplified, yet "zh_Hant_SG" is traditional. With neither
    // script nor region, "zh" counts as simplified.
    const std::pair<const char*, LanguageId> cases[] = {
        {"zh_TW.UTF-8", LanguageId::ChineseTraditional}, {"zh_HK.UTF-8", LanguageId::ChineseTraditional},
        {"zh_MO", LanguageId::ChineseTraditional},       {"zh-Hant", LanguageId::ChineseTraditional},
        {"zh_Hant_SG", LanguageId::ChineseTraditional},  {"zh-Hans-HK", LanguageId::ChineseSimplified},
        {"zh_CN.UTF-8", LanguageId::ChineseSimplified},  {"zh_SG", LanguageId::ChineseSimplified},
        {"zh", LanguageId::ChineseSimplified},           {"zh_Hans", LanguageId::ChineseSimplified},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(framework::LanguageIdName(framework::Localizer::LanguageFromLocaleName(name)),
                  framework::LanguageIdName(expected))
            << name;
}

}  // namespace
