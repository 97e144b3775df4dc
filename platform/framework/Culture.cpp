/*
 * Builds cultures from ICU's number symbols and holds the process-wide current one. A locale name
 * is normalised, looked up in a cache and, on a miss, turned into a culture; a name without ICU
 * data ends as the invariant culture. Cache, current culture and retired list share one mutex,
 * while cultures are handed out as const and read without it.
 */
#include "platform/framework/Culture.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace framework {
namespace {

struct CultureState {
    std::mutex mutex;
    std::shared_ptr<const Culture> current;
    // Cultures replaced by SetCurrent stay alive: Current() hands out plain references, and a
    // caller on another thread may still be reading the previous one. SetCurrent is rare.
    std::vector<std::shared_ptr<const Culture>> retired;
    // Keyed by the normalised name, so "de-DE" and "de_DE.UTF-8" share one entry. Names that fell
    // back to the invariant culture are kept too, which saves searching ICU's list again.
    std::map<std::string, std::shared_ptr<const Culture>, std::less<>> byName;
};

// A function-local static is built on first use, once even with several threads, so other static
// initialisers can call in here.
CultureState& State() {
    static CultureState s;
    return s;
}

std::string ToUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// "de_DE.UTF-8" -> "de_DE", "de-DE" -> "de_DE", "sr_RS@latin" -> "sr_RS"; "" for the C locale
// and for anything that is not a plain locale name.
std::string NormalizeLocaleName(std::string_view name) {
    auto cut = name.find_first_of(".@");
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    if (name.empty() || name == "C" || name == "POSIX") return "";
    std::string out;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return "";
        out += c == '-' ? '_' : c;
    }
    return out;
}

// ICU accepts any well-formed name and falls back to the root data for a language it does not
// know; such a name is treated as unknown here.
bool HasLocaleData(const icu::Locale& locale) {
    // Just the language is compared with ICU's list, so a known language with an unlisted region
    // still passes. The list belongs to ICU and must not be freed.
    if (locale.isBogus() || std::string_view(locale.getLanguage()).empty()) return false;
    int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
        if (std::string_view(available[i].getLanguage()) == locale.getLanguage()) return true;
    }
    return false;
}

// Returns null for a language without data or an ICU error; FromLocale puts the invariant culture
// in its place.
std::shared_ptr<const Culture> MakeCulture(const std::string& name) {
    icu::Locale locale(name.c_str());
    if (!HasLocaleData(locale)) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return nullptr;
    auto sym = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol which) { return ToUtf8(symbols.getSymbol(which)); };
    std::string minus = sym(icu::DecimalFormatSymbols::kMinusSignSymbol);
    std::string infinity = sym(icu::DecimalFormatSymbols::kInfinitySymbol);
    // Negative infinity is the locale's minus sign followed by its infinity symbol.
    return std::make_shared<const Culture>(locale.getName(), sym(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol),
                                           sym(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol),
                                           sym(icu::DecimalFormatSymbols::kPlusSignSymbol), minus,
                                           sym(icu::DecimalFormatSymbols::kNaNSymbol), infinity, minus + infinity);
}

}  // namespace

Culture::Culture(std::string name, std::string decimal, std::string group, std::string plus, std::string minus,
                 std::string nan, std::string posInf, std::string negInf)
    : _name(std::move(name)),
      _decimal(std::move(decimal)),
      _group(std::move(group)),
      _plus(std::move(plus)),
      _minus(std::move(minus)),
      _nan(std::move(nan)),
      _posInf(std::move(posInf)),
      _negInf(std::move(negInf)) {}

std::shared_ptr<const Culture> Culture::Invariant() {
    // The empty name marks the invariant culture; ToLower tests for it.
    static const auto c = std::make_shared<const Culture>("", ".", ",", "+", "-", "NaN", "Infinity", "-Infinity");
    return c;
}

std::shared_ptr<const Culture> Culture::FromLocale(std::string_view localeName) {
    std::string name = NormalizeLocaleName(localeName);
    if (name.empty()) return Invariant();
    auto& s = State();
    // Held while the culture is built, so two threads asking for the same new name get the same
    // object. Invariant() can be called meanwhile because it does not take this mutex.
    std::lock_guard lock(s.mutex);
    if (auto it = s.byName.find(name); it != s.byName.end()) return it->second;
    auto culture = MakeCulture(name);
    if (!culture) culture = Invariant();
    s.byName.emplace(name, culture);
    return culture;
}

// The temporary pointer dies here, yet the reference stays valid: the state owns the culture,
// first as current and later in the retired list.
const Culture& Culture::Current() { return *CurrentPtr(); }

std::shared_ptr<const Culture> Culture::CurrentPtr() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.current) s.current = Invariant();
    return s.current;
}

void Culture::SetCurrent(std::shared_ptr<const Culture> culture) {
    if (!culture) culture = Invariant();
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Setting the culture that is already current retires nothing. Each real change adds an entry
    // that stays for the life of the process, so frequent switching would make the list grow.
    if (s.current && s.current != culture) s.retired.push_back(std::move(s.current));
    s.current = std::move(culture);
}

std::string Culture::ProcessLocaleName() {
    // The first variable that is set and not empty decides, as in the C library.
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(var);
        // The deciding variable may still yield "": LC_ALL=C with LANG=de_DE gives "", not
        // "de_DE".
        if (value && *value) return NormalizeLocaleName(value);
    }
    return "";
}

std::string Culture::ToLower(std::string_view text) const {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Root rules turn "I" into "i" whatever the process locale is, so invariant results do not
    // vary between machines.
    if (_name.empty()) s.toLower(icu::Locale::getRoot());
    else s.toLower(icu::Locale(_name.c_str()));
    return ToUtf8(s);
}

}  // namespace framework
