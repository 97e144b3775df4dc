#pragma once
// A fault injected into the answers for one resource file, for a number of attempts.

#include <string>

namespace devserver {

struct ResourceFault {
    enum class Kind { Status, Corrupt, Cut, Stall, Close };

    // A path relative to the resource root ("DefaultPackage/a.bundle"), or a bare file name
    // that matches the file of that name in any folder.
    std::string File;
    Kind FaultKind = Kind::Status;
    int Status = 404;         // Kind::Status only
    double StallSeconds = 0;  // Kind::Stall only: silence before the file is served normally
    int Attempts = 1;         // requests of the file that get the fault before it is served normally

    static const char* KindName(Kind kind);
};

}  // namespace devserver
