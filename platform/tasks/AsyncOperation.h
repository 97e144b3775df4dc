#pragma once
// The shape every asynchronous operation of the platform shares: a status, an error text that
// may be absent, and completion handlers that run once, on the main thread, when the operation
// ends. The owner (package manager, downloader, ...) calls Succeed or Fail from its main-thread
// update, never from a worker thread. Coroutines co_await an operation (see Task.h) and always
// resume in a later frame, even when it is already done.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tasks {

enum class OperationStatus : int { None = 0, Processing = 1, Succeeded = 2, Failed = 3 };

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;

    OperationStatus Status() const { return _status; }
    const std::optional<std::string>& Error() const { return _error; }
    bool IsDone() const { return _status == OperationStatus::Succeeded || _status == OperationStatus::Failed; }

    // Runs `handler` once when the operation ends. When it has ended already, the handler runs
    // at once, inside this call.
    void OnCompleted(std::function<void()> handler) {
        if (IsDone()) {
            handler();
            return;
        }
        _handlers.push_back(std::move(handler));
    }

    // Owner side, main thread.
    void MarkProcessing() { _status = OperationStatus::Processing; }
    void Succeed() { Finish(OperationStatus::Succeeded, std::nullopt); }
    void Fail(std::string error) { Finish(OperationStatus::Failed, std::move(error)); }

private:
    void Finish(OperationStatus status, std::optional<std::string> error) {
        if (IsDone()) return;
        _status = status;
        _error = std::move(error);
        auto handlers = std::move(_handlers);
        _handlers.clear();
        for (auto& h : handlers) h();
    }

    OperationStatus _status = OperationStatus::None;
    std::optional<std::string> _error;
    std::vector<std::function<void()>> _handlers;
};

}  // namespace tasks
