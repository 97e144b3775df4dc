#pragma once
// The outcome of an operation that can fail: a stable code and a readable text that says what
// failed and with which input ("cannot read /x/CacheIndex.txt: No such file or directory").
//
// The rule for the platform: every platform API that can fail returns Status, or Result<T> when
// it also yields a value. Exceptions stay only where the system's behaviour needs a raised error
// (a package initialisation that raises its failure, the code loader's exceptions for an image
// that does not load) and are caught at the edge that behaviour names. A caller that drops a
// Status says why beside the call, as `(void)Call(); // why`.
//
// A lookup that may find nothing (Scene::Find, JsonValue::Find, a type by name) answers none or
// nullptr: not finding is an answer, not a failure. A value that always exists and may carry a
// diagnostic beside it (a formatted text with the reason its format was bad) stays a plain struct.

#include <string>
#include <utility>

namespace base {

// Values are stable: they may be logged, compared and kept.
enum class StatusCode : int {
    Ok = 0,
    InvalidArgument = 1,  // the input is not what the call takes (not a regular file, say)
    NotFound = 2,         // the file or thing named does not exist
    IoError = 3,          // opening, reading, writing, syncing or renaming failed
    TooLarge = 4,         // over the size limit the call was given
    Internal = 5,         // a fault of the program itself
    ShutDown = 6,         // abandoned because its owner shut down before it could run
};

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status Ok() { return {}; }
    static Status Error(StatusCode code, std::string text) {
        Status s;
        s._code = code == StatusCode::Ok ? StatusCode::Internal : code;
        s._text = std::move(text);
        return s;
    }

    bool IsOk() const { return _code == StatusCode::Ok; }
    StatusCode Code() const { return _code; }
    // "" when the operation succeeded.
    const std::string& Text() const { return _text; }

private:
    StatusCode _code = StatusCode::Ok;
    std::string _text;
};

}  // namespace base
