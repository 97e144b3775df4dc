#include "platform/net/TransferEngine.h"

#include "platform/base/Sha256.h"
#include "platform/net/Curl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace net {

namespace fs = std::filesystem;

namespace {

// Receive buffer of one transfer: large enough that big files need few callbacks, small enough
// that 64 parallel transfers stay at a few MiB.
constexpr long RECEIVE_BUFFER_BYTES = 128 * 1024;
// How long a network thread sleeps in curl_multi_poll when no socket is ready; any socket
// activity, Wake or Abort wakes it at once.
constexpr int POLL_TIMEOUT_MS = 200;

base::Status IoError(std::string text) { return base::Status::Error(base::StatusCode::IoError, std::move(text)); }

// The outcome of a transfer that ended before its request went out.
TransferEngine::Outcome Unsent(base::Status why) {
    TransferEngine::Outcome outcome;
    outcome.Status = std::move(why);
    return outcome;
}

struct Transfer {
    TransferEngine::Job Job;
    int Fd = -1;
    int64_t Received = 0;
    bool Overflow = false;
    std::string WriteError;
    base::Sha256 Digest;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    TransferEngine::JobSource* Source = nullptr;
    const std::atomic<bool>* Abort = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    // Any value other than `length` ends the transfer (0 is a valid length of its own).
    const size_t refuse = length == 0 ? 1 : 0;
    if (t->Abort->load(std::memory_order_relaxed)) return refuse;
    // A body longer than expected is refused before its excess reaches the disk.
    if (t->Received + static_cast<int64_t>(length) > t->Job.MaxBytes) {
        t->Overflow = true;
        return refuse;
    }
    size_t written = 0;
    while (written < length) {
        ssize_t n = ::write(t->Fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            t->WriteError = "cannot write " + t->Job.File.string() + ": " + std::strerror(errno);
            return refuse;
        }
        written += static_cast<size_t>(n);
    }
    t->Digest.Update(data, length);
    t->Received += static_cast<int64_t>(length);
    t->Source->Received(t->Job, static_cast<int64_t>(length));
    return length;
}

}  // namespace

struct TransferEngine::Impl {
    Settings settings;
    std::vector<curl::MultiHandle> multis;  // one per network thread
    std::atomic<bool> abort{false};

    // One network thread: up to `limit` transfers on its own multi handle, polled continuously.
    class NetworkRun {
    public:
        NetworkRun(Impl& engine, int lane, int limit, JobSource& source)
            : _engine(engine),
              _lane(lane),
              _multi(engine.multis[static_cast<size_t>(lane)].get()),
              _limit(limit),
              _source(source) {}
        ~NetworkRun() {
            for (CURL* easy : _pool) curl_easy_cleanup(easy);
        }

        void Run() {
            while (!_engine.abort.load()) {
                while (_active.size() < static_cast<size_t>(_limit)) {
                    auto job = _source.NextJob(_lane);
                    if (!job) break;
                    Start(std::move(*job));
                }
                if (_active.empty() && _source.Exhausted()) break;
                int running = 0;
                curl_multi_perform(_multi, &running);
                // The requests of the jobs just started are out: now the files that arrived.
                CloseArrived();
                if (!DrainFinished()) curl_multi_poll(_multi, nullptr, 0, POLL_TIMEOUT_MS, nullptr);
            }
            CloseArrived();
            DropActive();
        }

    private:
        CURL* TakeHandle() {
            if (!_pool.empty()) {
                CURL* easy = _pool.back();
                _pool.pop_back();
                curl_easy_reset(easy);  // keeps the handle's session cache
                return easy;
            }
            return curl_easy_init();
        }

        void Start(Job job) {
            auto t = std::make_unique<Transfer>();
            t->Job = std::move(job);
            t->Source = &_source;
            t->Abort = &_engine.abort;
            // Refused before any file or handle is made.
            if (auto refused = TransferPolicy::CheckUrl(t->Job.Url); !refused.IsOk())
                return _source.Ended(t->Job, Unsent(refused));
            t->Fd = ::open(t->Job.File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (t->Fd < 0)
                return _source.Ended(
                    t->Job, Unsent(IoError("cannot create " + t->Job.File.string() + ": " + std::strerror(errno))));
            CURL* easy = TakeHandle();
            TransferPolicy policy = _engine.settings.Policy;
            policy.MaxBytes = t->Job.MaxBytes;
            base::Status applied = easy ? curl::ApplyPolicy(easy, t->Job.Url, policy)
                                        : base::Status::Error(base::StatusCode::Internal, "no transfer handle");
            if (!applied.IsOk()) {
                if (easy) _pool.push_back(easy);
                ::close(t->Fd);
                RemoveFile(t->Job.File);
                return _source.Ended(t->Job, Unsent(applied));
            }
            // An error page is not read: the status is the reason (see Finish).
            curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
            curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->ErrorBuffer);
            curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
            _source.Started(t->Job);
            curl_multi_add_handle(_multi, easy);
            _active.emplace(easy, std::move(t));
        }

        // Handles every transfer that has ended; returns whether there was one.
        bool DrainFinished() {
            bool any = false;
            int queued = 0;
            while (CURLMsg* m = curl_multi_info_read(_multi, &queued)) {
                if (m->msg != CURLMSG_DONE) continue;
                any = true;
                CURL* easy = m->easy_handle;
                CURLcode rc = m->data.result;
                auto it = _active.find(easy);
                curl_multi_remove_handle(_multi, easy);
                if (it == _active.end()) {
                    curl_easy_cleanup(easy);
                    continue;
                }
                std::unique_ptr<Transfer> t = std::move(it->second);
                _active.erase(it);
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                _pool.push_back(easy);
                Finish(*t, rc, status);
            }
            return any;
        }

        // Starts the write-back of the files that arrived, without waiting for it, so that a later
        // sync by the caller finds little left to write, and closes them. This runs once the
        // requests of the jobs that took their slots are out.
        void CloseArrived() {
            for (auto [fd, written] : _arrived) {
                if (written) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                ::close(fd);
            }
            _arrived.clear();
        }

        void Finish(Transfer& t, CURLcode rc, long status) {
            Outcome outcome;
            outcome.HttpStatus = status;
            outcome.ReceivedBytes = t.Received;
            // The status before the size: a 404 whose error page is longer than the file is a 404.
            if (!t.WriteError.empty()) {
                outcome.Status = IoError(t.WriteError);
            } else if (status != 0 && status != 200) {
                outcome.Status = IoError("HTTP status " + std::to_string(status));
            } else if (t.Overflow || rc == CURLE_FILESIZE_EXCEEDED) {
                outcome.Status =
                    base::Status::Error(base::StatusCode::TooLarge,
                                        "the body is longer than " + std::to_string(t.Job.MaxBytes) + " bytes");
            } else if (rc != CURLE_OK) {
                outcome.Status =
                    IoError(t.ErrorBuffer[0] ? std::string(t.ErrorBuffer) : std::string(curl_easy_strerror(rc)));
            } else if (status != 200) {
                outcome.Status = IoError("HTTP status " + std::to_string(status));
            } else {
                outcome.Sha256 = t.Digest.FinalHex();
            }
            if (outcome.Status.IsOk()) {
                _arrived.emplace_back(t.Fd, t.Received > 0);
            } else {
                ::close(t.Fd);
                RemoveFile(t.Job.File);
            }
            t.Fd = -1;
            _source.Ended(t.Job, std::move(outcome));
        }

        void DropActive() {
            for (auto& [easy, t] : _active) {
                curl_multi_remove_handle(_multi, easy);
                curl_easy_cleanup(easy);
                ::close(t->Fd);
                RemoveFile(t->Job.File);
            }
            _active.clear();
        }

        static void RemoveFile(const fs::path& file) {
            std::error_code ec;
            fs::remove(file, ec);
        }

        Impl& _engine;
        int _lane;
        CURLM* _multi;
        int _limit;
        JobSource& _source;
        std::vector<CURL*> _pool;
        std::unordered_map<CURL*, std::unique_ptr<Transfer>> _active;
        std::vector<std::pair<int, bool>> _arrived;  // fd, whether it holds bytes
    };
};

base::Result<std::unique_ptr<TransferEngine>> TransferEngine::Create(Settings settings) {
    if (auto init = curl::GlobalInit(); !init.IsOk()) return init;
    auto impl = std::make_unique<Impl>();
    impl->settings = std::move(settings);
    impl->settings.MaxParallel = std::max(1, impl->settings.MaxParallel);
    // Hashing and writing cost about as much as receiving: the transfers are spread over a few
    // network threads, two transfers each.
    const int threads = std::clamp((impl->settings.MaxParallel + 1) / 2, 1, MAX_NETWORK_THREADS);
    for (int i = 0; i < threads; ++i) {
        CURLM* m = curl_multi_init();
        if (!m) break;
        impl->multis.emplace_back(m);
    }
    if (impl->multis.empty()) return base::Status::Error(base::StatusCode::Internal, "cannot create a transfer handle");
    return std::unique_ptr<TransferEngine>(new TransferEngine(std::move(impl)));
}

TransferEngine::TransferEngine(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

TransferEngine::~TransferEngine() = default;

void TransferEngine::Run(JobSource& source) {
    Impl& impl = *_impl;
    const int parallel = impl.settings.MaxParallel;
    const int threads = static_cast<int>(impl.multis.size());
    auto limitOf = [&](int i) { return parallel / threads + (i < parallel % threads ? 1 : 0); };
    std::vector<std::thread> others;
    for (int i = 1; i < threads; ++i)
        others.emplace_back(
            [&impl, &source, i, limit = limitOf(i)] { Impl::NetworkRun(impl, i, limit, source).Run(); });
    Impl::NetworkRun(impl, 0, limitOf(0), source).Run();
    for (auto& t : others) t.join();
}

int TransferEngine::Lanes() const { return static_cast<int>(_impl->multis.size()); }

void TransferEngine::Wake() {
    for (auto& m : _impl->multis) curl_multi_wakeup(m.get());
}

void TransferEngine::Abort() {
    _impl->abort.store(true);
    Wake();
}

}  // namespace net
