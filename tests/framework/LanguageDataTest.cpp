// Checks the shipped language data: every language has the same keys, every text is valid UTF-8
// and non-empty, and every text carries exactly the format items its call site passes arguments
// for. A translator who drops "{1}" or writes "{2}" as "{2:F2}" fails here, not on a device.

#include "platform/framework/CompositeFormat.h"
#include "platform/framework/Culture.h"
#include "platform/framework/FormatArg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using framework::FormatArg;

const std::string LOCALIZATION_DIR = LAUNCHER_SOURCE_DIR "/content/Resources/Localization/";
const std::vector<std::string> LANGUAGES = {"Japanese", "ChineseSimplified", "ChineseTraditional", "English", "Korean"};

// One text key as the launcher uses it: the format items its text must hold (index, then any
// alignment and format as written, "{[0]}" counted as "{0}"), arguments of the kinds the caller
// passes, and whether the text is one line of a multi-line status (or a label or caption).
struct KeyUse {
    std::string key;
    std::set<std::string> items;
    std::vector<FormatArg> sampleArgs;
    bool singleLine;
};

const std::vector<KeyUse>& KeyUses() {
    static const std::vector<KeyUse> uses = {
        // Version check: store update, refusal (app version, device id, error code), time-out
        // (base URL), connection failure (error text, base URL), status while checking.
        {"base_toast_1", {}, {}, false},
        {"base_toast_4", {"0", "1", "2"}, {std::string("1.2.0"), std::string("dev-42"), int64_t{-1002}}, false},
        {"base_toast_6", {"0"}, {std::string("https://login.example.test")}, false},
        {"base_toast_7",
         {"0", "1"},
         {std::string("Connection refused"), std::string("https://login.example.test")},
         false},
        {"base_toast_13", {}, {}, true},
        // Progress-window labels and message-box captions.
        {"base_toast_11", {"0"}, {std::string("1.2.0")}, true},
        {"base_toast_12", {"0"}, {std::string("2024-05-01-1")}, true},
        {"base_toast_21", {}, {}, true},
        {"base_toast_22", {}, {}, true},
        {"base_toast_23", {}, {}, true},
        // Package initialisation.
        {"base_toast_31", {}, {}, true},
        {"base_toast_32", {"0"}, {std::string("init failed")}, false},
        {"base_toast_33", {}, {}, true},
        // Resource version and manifest, with the offline fallback.
        {"base_toast_41", {}, {}, true},
        {"base_toast_42", {}, {}, true},
        {"base_toast_43", {"0"}, {std::string("version request failed")}, false},
        {"base_toast_44", {"0"}, {std::string("version request failed")}, false},
        {"base_toast_45", {}, {}, true},
        {"base_toast_46", {}, {}, false},
        {"base_toast_47", {}, {}, true},
        {"base_toast_48", {}, {}, false},
        // Downloader: file count (int32) and megabytes (already formatted text).
        {"base_toast_51", {}, {}, true},
        {"base_toast_52", {"0", "1"}, {int32_t{12}, std::string("9.5")}, false},
        // File download: the three status lines are joined with line feeds by the caller.
        {"base_toast_61", {}, {}, true},
        {"base_toast_62", {"0"}, {std::string("bundle_ui.bundle")}, false},
        {"base_toast_63", {"0", "1", "2:F1"}, {int32_t{3}, int32_t{7}, 100.0f / 3.0f}, true},
        {"base_toast_64", {"0", "1"}, {std::string("1.5"), std::string("9.5")}, true},
        {"base_toast_65", {"0", "1"}, {std::string("1.50 KB"), std::string("01:00")}, true},
        // Download over and cache clearing.
        {"base_toast_71", {}, {}, true},
        {"base_toast_81", {}, {}, true},
        {"base_toast_82", {}, {}, true},
        // Preload percentage.
        {"base_toast_91", {"0:F1"}, {100.0f / 3.0f}, true},
    };
    return uses;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else return false;
        if (i + len > s.size()) return false;
        for (size_t j = 1; j < len; ++j) {
            auto cc = static_cast<unsigned char>(s[i + j]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The format items of a composite format text, normalised to "index[,alignment][:format]" with
// "[n]" read as "n"; nullopt when the text is not a well-formed composite format.
std::optional<std::set<std::string>> FormatItems(const std::string& text) {
    std::set<std::string> items;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (c != '{') continue;
        if (i + 1 < text.size() && text[i + 1] == '{') {
            ++i;
            continue;
        }
        auto end = text.find('}', i);
        if (end == std::string::npos) return std::nullopt;
        std::string item = text.substr(i + 1, end - i - 1);
        if (item.find('{') != std::string::npos) return std::nullopt;
        std::string index;
        size_t p = 0;
        if (!item.empty() && item[0] == '[') {
            auto close = item.find(']');
            if (close == std::string::npos) return std::nullopt;
            index = item.substr(1, close - 1);
            p = close + 1;
        } else {
            while (p < item.size() && item[p] >= '0' && item[p] <= '9') ++p;
            index = item.substr(0, p);
        }
        if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        std::string rest = item.substr(p);
        if (!rest.empty() && rest[0] != ',' && rest[0] != ':') return std::nullopt;
        items.insert(std::to_string(std::stoul(index)) + rest);
        i = end;
    }
    return items;
}

class LanguageData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (auto& lang : LANGUAGES) {
            auto path = LOCALIZATION_DIR + lang + ".json";
            Raw()[lang] = ReadFile(path);
            Docs()[lang] = nlohmann::json::parse(Raw()[lang], nullptr, false);
        }
    }
    // The text of a key in a language; a missing file, key or text is reported and gives null.
    static const std::string* TextOf(const std::string& lang, const std::string& key) {
        const auto& doc = Docs()[lang];
        if (!doc.is_object()) {
            ADD_FAILURE() << lang << ".json is not a JSON object";
            return nullptr;
        }
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) {
            ADD_FAILURE() << "no text for " << key;
            return nullptr;
        }
        return it->get_ptr<const std::string*>();
    }
    static std::map<std::string, std::string>& Raw() {
        static std::map<std::string, std::string> m;
        return m;
    }
    static std::map<std::string, nlohmann::json>& Docs() {
        static std::map<std::string, nlohmann::json> m;
        return m;
    }
};

TEST_F(LanguageData, EveryFileIsAFlatObjectOfTextsInValidUtf8) {
    for (auto& lang : LANGUAGES) {
        SCOPED_TRACE(lang);
        const auto& raw = Raw()[lang];
        ASSERT_FALSE(raw.empty()) << "missing or empty " << LOCALIZATION_DIR << lang << ".json";
        EXPECT_TRUE(IsValidUtf8(raw));
        EXPECT_NE(raw.rfind("\xEF\xBB\xBF", 0), 0u) << "byte-order mark";
        const auto& doc = Docs()[lang];
        ASSERT_FALSE(doc.is_discarded()) << "not valid JSON";
        ASSERT_TRUE(doc.is_object());
        for (auto& [key, value] : doc.items()) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(value.is_string());
            auto text = value.get<std::string>();
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(IsValidUtf8(text));
            // No text asks for colour mark-up; a stray tag would show as raw text or recolour a label.
            EXPECT_EQ(text.find("<color"), std::string::npos);
        }
    }
}

TEST_F(LanguageData, EveryLanguageHasExactlyTheKeysTheLauncherUses) {
    std::set<std::string> expected;
    for (auto& use : KeyUses()) expected.insert(use.key);
    for (auto& lang : LANGUAGES) {
        SCOPED_TRACE(lang);
        const auto& doc = Docs()[lang];
        ASSERT_TRUE(doc.is_object());
        std::set<std::string> keys;
        for (auto& [key, value] : doc.items()) keys.insert(key);
        EXPECT_EQ(keys, expected);
    }
}

TEST_F(LanguageData, EveryTextHoldsTheFormatItemsOfItsArguments) {
    for (auto& use : KeyUses()) {
        for (auto& lang : LANGUAGES) {
            SCOPED_TRACE(lang + " " + use.key);
            auto text = TextOf(lang, use.key);
            if (!text) continue;
            auto items = FormatItems(*text);
            if (!items) {
                ADD_FAILURE() << "malformed format text: " << *text;
                continue;
            }
            EXPECT_EQ(*items, use.items) << *text;
            if (use.singleLine) {
                EXPECT_EQ(text->find('\n'), std::string::npos) << *text;
            }
        }
    }
}

TEST_F(LanguageData, EveryTextFormatsWithTheArgumentsItsCallerPasses) {
    auto culture = framework::Culture::Invariant();
    for (auto& use : KeyUses()) {
        for (auto& lang : LANGUAGES) {
            SCOPED_TRACE(lang + " " + use.key);
            auto text = TextOf(lang, use.key);
            if (!text) continue;
            auto result = framework::CompositeFormat(*text, use.sampleArgs, *culture);
            if (result.error) {
                ADD_FAILURE() << *result.error << ": " << *text;
                continue;
            }
            // Text arguments arrive unchanged in the shown text (error texts, URLs, sizes).
            for (auto& arg : use.sampleArgs) {
                if (auto* s = std::get_if<std::string>(&arg)) {
                    EXPECT_NE(result.text.find(*s), std::string::npos) << result.text;
                }
            }
        }
    }
}

// The preload percentage is passed as an int 0 on entry, as an unrounded float while loading,
// and as the already formatted text "0.0" with nothing to load: each shows one decimal.
TEST_F(LanguageData, PercentagesShowOneDecimalWhateverTheArgumentKind) {
    auto culture = framework::Culture::Invariant();
    struct Case {
        std::string key;
        std::vector<FormatArg> args;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"base_toast_91", {int32_t{0}}, "0.0%"},
        {"base_toast_91", {100.0f / 3.0f}, "33.3%"},
        {"base_toast_91", {std::string("0.0")}, "0.0%"},
        {"base_toast_91", {100.0f}, "100.0%"},
        {"base_toast_63", {int32_t{1}, int32_t{3}, 200.0f / 3.0f}, "66.7%"},
    };
    for (auto& c : cases) {
        for (auto& lang : LANGUAGES) {
            SCOPED_TRACE(lang + " " + c.key + " " + c.shown);
            auto text = TextOf(lang, c.key);
            if (!text) continue;
            auto result = framework::CompositeFormat(*text, c.args, *culture);
            EXPECT_FALSE(result.error.has_value()) << result.error.value_or("");
            EXPECT_NE(result.text.find(c.shown), std::string::npos) << result.text;
        }
    }
}

}  // namespace
