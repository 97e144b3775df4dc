#pragma once
// What one thread of a WorkerPool keeps from job to job: a libcurl easy handle, made on the
// thread's first transfer and reused after it (its connections and the CA store it loaded stay),
// and the pool's stop flag, which a long transfer polls to end early. Owned by its pool thread
// and used on that thread only. Net-internal: above this layer a job sees only the name.

#include "platform/base/Status.h"
#include "platform/net/Curl.h"

#include <atomic>

namespace net {

class WorkerContext {
public:
    explicit WorkerContext(const std::atomic<bool>& stopping) : _stopping(stopping) {}

    // The thread's handle, reset for the next transfer; null when libcurl cannot be set up,
    // with the reason in `why`.
    CURL* Easy(base::Status& why) {
        if (!_made) {
            _made = true;
            _init = curl::GlobalInit();
            if (_init.IsOk()) _easy.reset(curl_easy_init());
        }
        if (!_easy) {
            why = _init.IsOk() ? base::Status::Error(base::StatusCode::Internal, "libcurl could not be initialised")
                               : _init;
            return nullptr;
        }
        curl_easy_reset(_easy.get());
        return _easy.get();
    }
    const std::atomic<bool>& Stopping() const { return _stopping; }

private:
    const std::atomic<bool>& _stopping;
    bool _made = false;
    base::Status _init;
    curl::EasyHandle _easy;
};

}  // namespace net
