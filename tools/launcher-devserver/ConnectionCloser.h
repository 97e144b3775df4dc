#pragma once
// Ends the connection of a request that is being handled, without an answer. The HTTP
// library offers no such call: the handler finds the request's socket and shuts it down, so
// the client sees the connection end before a single byte of an answer. The socket stays open
// until the library closes it, so its number cannot be reused meanwhile.

#include <httplib.h>

namespace devserver {

class ConnectionCloser {
public:
    // Returns false when the socket could not be found (the answer then goes out as usual).
    static bool Close(const httplib::Request& req);
    // Shuts down every accepted connection of the server on the given port, so that workers
    // waiting on idle kept-alive connections return at once when the server stops.
    static void CloseAll(int localPort);
};

}  // namespace devserver
