#pragma once
// The outcome of a package initialisation. Awaiting it (co_await) yields the operation, or
// raises PackageInitError when the initialisation failed with an error rather than only a status
// (a missing built-in version file): the error's text is then the same as the operation's.

#include "platform/tasks/AsyncOperation.h"
#include "platform/tasks/Task.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace packages {

class PackageInitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InitializationOperation : public tasks::AsyncOperation {
public:
    explicit InitializationOperation(std::string packageName) : _packageName(std::move(packageName)) {}
    const std::string& PackageName() const { return _packageName; }
    // The error that awaiting raises, or null.
    std::exception_ptr RaisedError() const { return _raised; }

    // Owner side, main thread.
    void FailWithError(std::string text) {
        _raised = std::make_exception_ptr(PackageInitError(text));
        Fail(std::move(text));
    }

private:
    std::string _packageName;
    std::exception_ptr _raised;
};

struct InitializationAwaiter {
    tasks::OperationAwaiter<InitializationOperation> inner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { inner.await_suspend(h); }
    std::shared_ptr<InitializationOperation> await_resume() const {
        if (inner.op && inner.op->RaisedError()) std::rethrow_exception(inner.op->RaisedError());
        return inner.op;
    }
};

// Chosen over the generic operation awaiter of tasks (a non-template is the better match).
inline InitializationAwaiter operator co_await(std::shared_ptr<InitializationOperation> op) {
    return InitializationAwaiter{tasks::OperationAwaiter<InitializationOperation>{std::move(op)}};
}

}  // namespace packages
