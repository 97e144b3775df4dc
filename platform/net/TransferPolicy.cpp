/*
 * Accepts an address by its scheme alone, compared letter by letter in lower case.
 */
#include "platform/net/TransferPolicy.h"

namespace net {

base::Status TransferPolicy::CheckUrl(std::string_view url) {
    static constexpr std::string_view SCHEME = "https://";
    // Strictly longer: a bare scheme is refused, and url[i] below stays in range.
    bool https = url.size() > SCHEME.size();
    for (size_t i = 0; https && i < SCHEME.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        https = c == SCHEME[i];
    }
    if (https) return base::Status::Ok();
    return base::Status::Error(base::StatusCode::InvalidArgument, "refused: not an https:// address");
}

}  // namespace net
