#include "platform/net/WorkerPool.h"

#include "platform/net/WorkerContext.h"

namespace net {

void WorkerPool::Post(Run run, Abandon abandon, int priority) {
    auto job = std::make_unique<std::pair<Run, Abandon>>(std::move(run), std::move(abandon));
    {
        std::lock_guard lock(_mutex);
        if (!_stopped) {
            _jobs.push(Queued{priority, _seq++, std::move(job)});
            if (_threads.empty())
                for (int i = 0; i < _threadCount; ++i) _threads.emplace_back([this] { RunThread(); });
            _cv.notify_one();
            return;
        }
    }
    job->second();
}

void WorkerPool::Stop() {
    std::vector<std::unique_ptr<std::pair<Run, Abandon>>> abandoned;
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
        _stopping = true;
        while (!_jobs.empty()) {
            // The queue's order does not depend on the job pointer, so moving it out before the
            // pop is safe.
            abandoned.push_back(std::move(const_cast<Queued&>(_jobs.top()).job));
            _jobs.pop();
        }
    }
    _cv.notify_all();
    // In queue order, so that completions reach their owners in the order the jobs would have run.
    for (auto& job : abandoned) {
        job->first = nullptr;
        job->second();
        job.reset();
    }
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
}

void WorkerPool::RunThread() {
    WorkerContext context(_stopping);
    while (true) {
        std::unique_ptr<std::pair<Run, Abandon>> job;
        {
            std::unique_lock lock(_mutex);
            _cv.wait(lock, [this] { return _stopped || !_jobs.empty(); });
            if (_stopped) return;
            job = std::move(const_cast<Queued&>(_jobs.top()).job);
            _jobs.pop();
        }
        job->second = nullptr;
        job->first(context);
    }
}

}  // namespace net
