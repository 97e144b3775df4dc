#pragma once
// libcurl for the net layer's own sources; nothing above this layer includes it (check-layers
// fails on any libcurl use outside platform/net). It holds the one process-wide initialisation
// and the one place where a TransferPolicy becomes options of an easy handle.

#include "platform/base/Status.h"
#include "platform/net/TransferPolicy.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace net::curl {

// curl_global_init, once per process whichever thread asks first; every call returns the
// outcome of that one initialisation. Every client calls it before its first handle.
base::Status GlobalInit();

// Sets the address and the policy on a handle (after curl_easy_init or curl_easy_reset):
// refuses an address that is not https:// (nothing is set then), allows only HTTPS (redirects
// are not followed), verifies peer and host, uses the CA file with no CA folder (so the CA store
// loaded for one connection is kept for the next), no signals, the low-speed limit, the
// time-outs and the announced-size cap.
base::Status ApplyPolicy(CURL* easy, const std::string& url, const TransferPolicy& policy);

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// The last status line of an answer's headers ("HTTP/1.1 404 Not Found", trimmed), from a
// header callback's line; "" when the line is not one. The last one wins (after "100 Continue").
std::string StatusLineOf(const char* data, size_t length);

}  // namespace net::curl
