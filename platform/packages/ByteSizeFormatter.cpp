/*
 * Picks the largest 1024-based unit the count reaches, then has the culture-aware formatter write
 * the scaled value.
 */
#include "platform/packages/ByteSizeFormatter.h"

#include "platform/framework/CompositeFormat.h"
#include "platform/framework/Culture.h"

namespace packages {

namespace {
constexpr int64_t KIB = 1024;
constexpr int64_t MIB = KIB * 1024;
constexpr int64_t GIB = MIB * 1024;

std::string TwoDecimals(float value, const char* unit) {
    auto text = framework::FormatValue(framework::FormatArg(value), "F2", framework::Culture::Current());
    return text.value_or("") + " " + unit;
}
}  // namespace

std::string ByteSizeFormatter::Format(int64_t sizeBytes) {
    if (sizeBytes < KIB) return std::to_string(sizeBytes) + " Bytes";
    const float n = static_cast<float>(sizeBytes);
    // The unit is chosen before rounding, so 1048575 bytes, one short of MIB, gives 1023.999 and
    // is written as "1024.00 KB" rather than "1.00 MB".
    if (sizeBytes < MIB) return TwoDecimals(n / 1024.0f, "KB");
    if (sizeBytes < GIB) return TwoDecimals(n / 1024.0f / 1024.0f, "MB");
    return TwoDecimals(n / 1024.0f / 1024.0f / 1024.0f, "GB");
}

}  // namespace packages
