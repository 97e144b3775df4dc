#include "platform/packages/BackgroundWorker.h"

namespace packages {

void BackgroundWorker::Queue(std::unique_ptr<JobBase> job, int priority) {
    {
        std::lock_guard lock(_mutex);
        if (!_stopping) {
            _jobs.push(Queued{priority, _seq++, std::move(job)});
            if (_threads.empty())
                for (int i = 0; i < _threadCount; ++i) _threads.emplace_back([this] { RunThread(); });
            _cv.notify_one();
            return;
        }
    }
    job->Abandon(*_queue);
}

void BackgroundWorker::Stop() {
    std::vector<std::unique_ptr<JobBase>> abandoned;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        while (!_jobs.empty()) {
            // The queue's order does not depend on the job pointer, so moving it out before the
            // pop is safe.
            abandoned.push_back(std::move(const_cast<Queued&>(_jobs.top()).job));
            _jobs.pop();
        }
    }
    _cv.notify_all();
    // In queue order, so that completions reach the main thread in the order the jobs would
    // have run.
    for (auto& job : abandoned) job->Abandon(*_queue);
    abandoned.clear();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
}

void BackgroundWorker::RunThread() {
    while (true) {
        std::unique_ptr<JobBase> job;
        {
            std::unique_lock lock(_mutex);
            _cv.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) return;
            job = std::move(const_cast<Queued&>(_jobs.top()).job);
            _jobs.pop();
        }
        job->Execute(*_queue);
    }
}

}  // namespace packages
