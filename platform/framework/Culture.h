#pragma once
// The current culture: number symbols and culture-aware lower-casing, taken from ICU for a
// locale name ("de_DE", "ja_JP", "en_US"). The process culture comes from the process locale
// (LC_ALL, then LC_NUMERIC, then LANG) unless a setting names one. The current culture is the
// invariant one until SetCurrent is called; Current() and SetCurrent() may be called from any thread.

#include <memory>
#include <string>
#include <string_view>

namespace framework {

class Culture {
public:
    // The culture of a locale name ("de_DE", "de-DE", "de_DE.UTF-8"); an unknown or empty name,
    // "C" or "POSIX" gives the invariant culture. Cultures are made once per name and shared.
    static std::shared_ptr<const Culture> FromLocale(std::string_view localeName);
    static std::shared_ptr<const Culture> Invariant();

    static const Culture& Current();
    static std::shared_ptr<const Culture> CurrentPtr();
    static void SetCurrent(std::shared_ptr<const Culture> culture);
    // The locale name of the process environment ("de_DE" from LANG=de_DE.UTF-8), or "" for C/POSIX.
    static std::string ProcessLocaleName();

    const std::string& Name() const { return _name; }
    const std::string& DecimalSeparator() const { return _decimal; }
    const std::string& GroupSeparator() const { return _group; }
    const std::string& PositiveSign() const { return _plus; }
    const std::string& NegativeSign() const { return _minus; }
    const std::string& NaNSymbol() const { return _nan; }
    const std::string& PositiveInfinitySymbol() const { return _posInf; }
    const std::string& NegativeInfinitySymbol() const { return _negInf; }

    // Lower-cases UTF-8 text by this culture's rules (tr: "I" -> "ı").
    std::string ToLower(std::string_view text) const;

    Culture(std::string name, std::string decimal, std::string group, std::string plus, std::string minus,
            std::string nan, std::string posInf, std::string negInf);

private:
    std::string _name, _decimal, _group, _plus, _minus, _nan, _posInf, _negInf;
};

}  // namespace framework
