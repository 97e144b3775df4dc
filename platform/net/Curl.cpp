/*
 * Starts libcurl once for the process, turns a TransferPolicy into options on an easy handle, and
 * recognises status lines among the header lines libcurl hands over. GlobalInit comes before the
 * first handle, ApplyPolicy before a transfer starts, and StatusLineOf is called while its headers
 * arrive.
 */
#include "platform/net/Curl.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace net::curl {

base::Status GlobalInit() {
    // Threads that arrive during the first call wait inside call_once, so outcome is read only
    // once it is settled. A failure is kept and not retried.
    static std::once_flag once;
    static base::Status outcome;
    std::call_once(once, [] {
        if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            outcome = base::Status::Error(base::StatusCode::Internal,
                                          std::string("libcurl could not be initialised: ") + curl_easy_strerror(rc));
    });
    return outcome;
}

base::Status ApplyPolicy(CURL* easy, const std::string& url, const TransferPolicy& policy) {
    if (auto refused = TransferPolicy::CheckUrl(url); !refused.IsOk()) return refused;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Checked because a libcurl built without HTTPS rejects the name.
    if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK)
        return base::Status::Error(base::StatusCode::Internal, "libcurl without HTTPS support");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Server-supplied addresses (redirect targets) never reach a transfer.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A CA folder would turn off libcurl's cached CA store: every new connection would load the
    // bundle again (tens of milliseconds).
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    if (!policy.CaFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, policy.CaFile.c_str());
    // Time-outs raised through signals do not suit transfers on worker threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, policy.LowSpeed.BytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, policy.LowSpeed.Seconds);
    // Zero or less leaves libcurl's own default in force, here and in the next two options.
    if (policy.TimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, policy.TimeoutMs);
    if (policy.ConnectTimeoutSeconds > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, policy.ConnectTimeoutSeconds);
    if (policy.MaxBytes > 0)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(policy.MaxBytes));
    return base::Status::Ok();
}

std::string StatusLineOf(const char* data, size_t length) {
    std::string_view line(data, length);
    // substr copes with lines shorter than five bytes. "HTTP/2 200 " plus its line break becomes
    // "HTTP/2 200".
    if (line.substr(0, 5) != "HTTP/") return "";
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace net::curl
