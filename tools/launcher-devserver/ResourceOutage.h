#pragma once
// The whole resource server down: every resource request gets an error status or a closed
// connection, for a number of requests or for good.

namespace devserver {

struct ResourceOutage {
    int Status = 503;
    bool Close = false;
    int Attempts = 0;  // 0: every request; otherwise the first Attempts requests
};

}  // namespace devserver
