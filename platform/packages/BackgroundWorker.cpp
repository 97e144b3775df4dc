#include "platform/packages/BackgroundWorker.h"

namespace packages {

void BackgroundWorker::Post(std::function<void()> job, int priority) {
    std::lock_guard lock(_mutex);
    if (_stopping) return;
    _jobs.push(Job{priority, _seq++, std::move(job)});
    if (_threads.empty())
        for (int i = 0; i < _threadCount; ++i) _threads.emplace_back([this] { Run(); });
    _cv.notify_one();
}

void BackgroundWorker::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        while (!_jobs.empty()) _jobs.pop();
    }
    _cv.notify_all();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
}

void BackgroundWorker::Run() {
    while (true) {
        std::function<void()> fn;
        {
            std::unique_lock lock(_mutex);
            _cv.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) return;
            fn = std::move(const_cast<Job&>(_jobs.top()).fn);
            _jobs.pop();
        }
        fn();
    }
}

}  // namespace packages
