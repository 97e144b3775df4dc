#pragma once
// The rules every transfer of the app follows, whichever client makes it (the JSON client, the
// file fetcher, the transfer engine): HTTPS only, the server's certificate and host name always
// verified, the CA bundle from the settings, no signals, the low-speed limit, a time-out and a
// size cap. There is no switch that allows plain HTTP, not even for tests: a version, a manifest
// or a code module fetched in clear text could be replaced by anyone on the way, and a signed
// older manifest would then be taken as current.

#include "platform/base/Status.h"
#include "platform/net/LowSpeedLimit.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

struct TransferPolicy {
    // CA bundle that verifies servers; "" means the system's bundle.
    std::string CaFile;
    LowSpeedLimit LowSpeed;
    // The whole transfer; 0 means no limit beyond the low-speed limit.
    long TimeoutMs = 0;
    // Connecting and the TLS handshake; 0 means libcurl's default.
    long ConnectTimeoutSeconds = 0;
    // A body announced as larger is refused before it starts; 0 means no cap. Each client also
    // enforces its cap while bytes arrive, since this libcurl lets an unannounced body through.
    int64_t MaxBytes = 0;

    // Ok for an https:// address (any letter case); otherwise the error a refused request
    // carries, "refused: not an https:// address". Callers put the address in front of it.
    static base::Status CheckUrl(std::string_view url);
};

}  // namespace net
