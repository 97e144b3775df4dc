#pragma once
// The slowest a transfer may be, shared by every libcurl client of the app: one that moves fewer
// than BytesPerSecond for Seconds in a row fails as timed out (libcurl's low-speed check) and
// takes its caller's usual retry or failure path. A stall is the slowest case of it, and a
// server that trickles a few bytes a second can no longer hold a transfer for ever. A real
// mobile link, even a poor one, does not stay under 1 KiB/s for half a minute.

namespace net {

struct LowSpeedLimit {
    long BytesPerSecond = 1024;
    long Seconds = 30;
};

}  // namespace net
