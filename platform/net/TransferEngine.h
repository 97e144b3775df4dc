#pragma once
// Moves the bodies of many GETs into files at once, for the package downloader. A few network
// threads each drive their own libcurl multi handle continuously (curl_multi_poll, never one
// perform per frame) and write every body into the file its job names, hashing the bytes as they
// arrive; memory stays at one receive buffer per running transfer, whatever the number or size
// of files. Every transfer runs under the TransferPolicy the engine was made with.
//
// What to fetch, in which order, how often to retry and what to keep is the caller's: the engine
// asks its JobSource for the next job whenever a slot is free and tells it, on the network
// threads, when a request goes out, how many bytes arrived and how each transfer ended.

#include "platform/base/Result.h"
#include "platform/base/Status.h"
#include "platform/net/TransferPolicy.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace net {

class TransferEngine {
public:
    static constexpr int MAX_NETWORK_THREADS = 4;

    struct Settings {
        // Transfers at once, over all network threads (at least 1).
        int MaxParallel = 8;
        // Applied to every transfer; each job's MaxBytes replaces the policy's.
        TransferPolicy Policy;
    };

    struct Job {
        uint64_t Id = 0;  // the caller's, handed back unchanged
        std::string Url;
        // Created or truncated by the engine; removed by it when the transfer fails.
        std::filesystem::path File;
        // A longer body fails the transfer before its excess reaches the disk.
        int64_t MaxBytes = 0;
    };

    struct Outcome {
        // Ok when the transfer ended with HTTP 200 and every byte was written. Otherwise, the
        // first that applies: InvalidArgument "refused: not an https:// address" (nothing was
        // sent), IoError "cannot create|write <file>: <reason>", IoError "HTTP status <n>" (an
        // error page is not read, whatever its size), TooLarge "the body is longer than <n>
        // bytes", IoError with libcurl's text (reset, time-out, "too slow", certificate).
        base::Status Status;
        long HttpStatus = 0;
        int64_t ReceivedBytes = 0;
        std::string Sha256;  // hex, of the bytes written; only when Status is ok
    };

    // Everything here is called on the network threads, by several at once.
    class JobSource {
    public:
        virtual ~JobSource() = default;
        // The next job to start now on network thread `lane` (0 up to the engine's Lanes()), or
        // none for the moment (Wake() when that changes). A lane's calls come from one thread.
        virtual std::optional<Job> NextJob(int lane) = 0;
        // True once no job will come any more; the run ends when this holds and none is running.
        virtual bool Exhausted() = 0;
        // The request is about to be sent (after the policy accepted its address).
        virtual void Started(const Job& job) = 0;
        // `bytes` more of the job's body were written.
        virtual void Received(const Job& job, int64_t bytes) = 0;
        // Exactly once per job taken, unless the run was aborted while it was running. The file
        // holds the body when the outcome is ok (the engine closes it soon after; the file may be
        // renamed or removed meanwhile), and is closed and removed otherwise.
        virtual void Ended(const Job& job, Outcome outcome) = 0;
    };

    // Makes the multi handles (the network threads start in Run).
    static base::Result<std::unique_ptr<TransferEngine>> Create(Settings settings);
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // The number of network threads.
    int Lanes() const;
    // Runs the transfers on the calling thread and on the engine's other network threads, and
    // returns when the source is exhausted and no transfer runs, or after Abort. Once.
    void Run(JobSource& source);
    // Any thread: a job may have become ready; wakes the network threads from their poll.
    void Wake();
    // Any thread: ends every running transfer soon (their files are removed, their Ended is not
    // called) and makes Run return.
    void Abort();

    struct Impl;

private:
    explicit TransferEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace net
