#pragma once
// Localisation: language data per language (Resources/Localization/<LanguageName>.json, a flat
// object of key -> text), the current language, the device's system language from the process
// locale, and the language-name map used by the stored preference. Lookups format their text
// with the composite formatter in the current culture.

#include "platform/base/IModule.h"
#include "platform/base/Status.h"
#include "platform/framework/FormatArg.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace framework {

enum class LanguageId : int {
    Unspecified = 0,
    ChineseSimplified = 8,
    ChineseTraditional = 9,
    English = 14,
    Japanese = 27,
    Korean = 28,
};

// The member name ("ChineseSimplified"); "" for a value without a name.
std::string LanguageIdName(LanguageId id);

class Localizer : public base::IModule {
public:
    Localizer();

    LanguageId CurrentLanguage() const { return _current; }
    // Switches the language for every later lookup. A language without data is refused with an
    // error log, and the current language stays.
    [[nodiscard]] base::Status SetCurrentLanguage(LanguageId language);

    // The device's language, from LC_ALL / LC_MESSAGES / LANG (or SetSystemLanguageOverride).
    LanguageId SystemLanguage() const;
    void SetSystemLanguageOverride(std::optional<LanguageId> language) { _systemOverride = language; }
    static LanguageId LanguageFromLocaleName(std::string_view localeName);  // "zh_TW.UTF-8" -> ChineseTraditional

    // The stored-name map, exact and case-sensitive: "Chinese" -> ChineseSimplified,
    // "ChineseTraditional", "English", "Japanese", "Korean" -> those; "" -> Unspecified;
    // any other text -> English.
    static LanguageId LanguageFromStoredName(std::string_view name);
    // The reverse: ChineseSimplified -> "Chinese", the others their member names.
    static std::string StoredNameOf(LanguageId language);

    // The text of a key in the current language; "" when the key has no text.
    std::string LookupText(std::string_view key) const;
    // The text of a key formatted with positional arguments ("{[0]}" read as "{0}"). A key
    // without text gives ""; a malformed text or a missing argument is logged and the raw
    // text is returned.
    std::string LookupTextWithArgs(std::string_view key, const std::vector<FormatArg>& args) const;
    template <class... A>
        requires(sizeof...(A) > 0 && (!std::is_same_v<std::decay_t<A>, std::vector<FormatArg>> && ...))
    std::string LookupTextWithArgs(std::string_view key, A&&... args)
    const {
        const std::vector<FormatArg> list{MakeFormatArg(std::forward<A>(args))...};
        return LookupTextWithArgs(key, list);
    }

    bool HasLanguageData(LanguageId language) const;
    // Reads the language data folder again (default: Resources/Localization of the data folder).
    // A language without a file has no data. A file that is not a JSON object of texts is
    // logged and skipped, the other languages still load, and the call fails naming every
    // such file.
    [[nodiscard]] base::Status LoadFrom(const std::filesystem::path& folder);

private:
    std::map<LanguageId, std::map<std::string, std::string, std::less<>>> _texts;
    LanguageId _current = LanguageId::Japanese;
    std::optional<LanguageId> _systemOverride;
};

}  // namespace framework
