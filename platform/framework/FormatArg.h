#pragma once
// One argument of a composite format ("{0}", "{1:F2}"): a value with a text form. The kinds are
// those the system passes: none, bool, 32/64-bit integers, float32, double and text.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace framework {

using FormatArg = std::variant<std::monostate, bool, int32_t, int64_t, uint64_t, float, double, std::string>;

template <class T>
FormatArg MakeFormatArg(T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, FormatArg>) return v;
    else if constexpr (std::is_same_v<D, bool>) return FormatArg(v);
    else if constexpr (std::is_same_v<D, float>) return FormatArg(v);
    else if constexpr (std::is_same_v<D, double>) return FormatArg(v);
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D> && sizeof(D) <= 4)
        return FormatArg(static_cast<int32_t>(v));
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) return FormatArg(static_cast<int64_t>(v));
    else if constexpr (std::is_integral_v<D> && sizeof(D) < 4) return FormatArg(static_cast<int32_t>(v));
    else if constexpr (std::is_integral_v<D> && sizeof(D) == 4) return FormatArg(static_cast<int64_t>(v));
    else if constexpr (std::is_integral_v<D>) return FormatArg(static_cast<uint64_t>(v));
    else if constexpr (std::is_same_v<D, std::nullptr_t> || std::is_same_v<D, std::monostate>)
        return FormatArg(std::monostate{});
    else return FormatArg(std::string(std::string_view(v)));
}

}  // namespace framework
