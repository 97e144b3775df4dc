/*
 * Carries each POST from the main thread to a network thread and its outcome back. Send stores the
 * handler under an id and queues a self-contained Request; Run drives the transfers on the multi
 * handle, Drain turns each ended one into an Outcome in finished, and Update moves those to ready
 * and calls the handlers. The mutex guards queued, finished and stopping; handlers and settings
 * belong to the main thread, running transfers to the network thread. Shutdown joins that thread
 * before the multi handle is freed.
 */
#include "platform/net/HttpJsonClient.h"

#include "platform/base/MainThread.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/net/Curl.h"

#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace net {
namespace {

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up pass; as negative signed values
// they would compare below 0x20 and be refused.
bool HasControlCharacters(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

struct HttpJsonClient::Impl {
    // Everything the network thread needs to run one transfer; built on the main thread.
    struct Request {
        uint64_t id = 0;
        std::string url;
        std::string body;
        std::string authorization;  // the whole header line, or empty; never logged
        TransferPolicy policy;
    };

    // One running transfer, owned by the network thread from curl_multi_add_handle until the
    // handle is removed; CURLOPT_PRIVATE points back here.
    struct Transfer {
        Request request;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::string response;
        std::string statusLine;
        bool tooLarge = false;
        char errorBuffer[CURL_ERROR_SIZE] = {};
    };

    // Shared between the threads, under mutex.
    mutable std::mutex mutex;
    std::deque<Request> queued;
    std::deque<std::pair<uint64_t, Outcome>> finished;
    bool stopping = false;

    // Network thread (created and joined on the main thread).
    CURLM* multi = nullptr;
    std::thread thread;
    // A list, because libcurl holds pointers into each element (private pointer, callback data,
    // POST body, error buffer), and adding or removing other transfers must not move it.
    std::list<Transfer> running;

    // Main thread only.
    std::unordered_map<uint64_t, std::function<void(const Outcome&)>> handlers;
    // Outcomes taken from finished but not yet delivered; they stay here across frames when a
    // handler throws.
    std::deque<std::pair<uint64_t, Outcome>> ready;
    uint64_t nextId = 1;
    bool shutDown = false;
    std::string caFile;
    LowSpeedLimit lowSpeed;

    // Makes the multi handle before the thread that uses it. Later calls return at once, so one
    // thread serves all requests.
    void StartThread() {
        if (thread.joinable()) return;
        multi = curl_multi_init();
        thread = std::thread([this] { Run(); });
    }

    void Run() {
        for (;;) {
            std::deque<Request> take;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                // The swap empties the queue under the lock and leaves the slower handle set-up
                // outside it, so Send is not held up.
                take.swap(queued);
            }
            for (auto& request : take) Start(std::move(request));
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            // Comes before the poll, or an outcome that perform has just completed could sit
            // through a wait of up to 1000 ms.
            Drain();
            // Wakes on socket activity, on curl's own timers, or on curl_multi_wakeup from the
            // main thread when a request is queued or the client stops.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Transfers cut off here post no Outcome; Shutdown drops their handlers.
        for (auto& transfer : running) Release(transfer);
        running.clear();
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        size_t bytes = size * count;
        // The cap is 8,388,608 bytes: with 8,388,600 held, a chunk of 8 is still accepted and a
        // chunk of 9 ends the transfer.
        if (transfer->response.size() + bytes > MAX_ANSWER_BYTES) {
            // An unannounced length passes CURLOPT_MAXFILESIZE; refusing here ends the transfer.
            transfer->tooLarge = true;
            return 0;
        }
        transfer->response.append(data, bytes);
        return bytes;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        // The last status line wins: interim answers (100 Continue) come first.
        if (std::string line = curl::StatusLineOf(data, size * count); !line.empty()) transfer->statusLine = line;
        return size * count;
    }

    // The element joins the list first, so every pointer given to libcurl below is to its final
    // place. FinishLocally destroys it on each failing path, so t must not be used after that
    // call.
    void Start(Request request) {
        Transfer& t = running.emplace_back();
        t.request = std::move(request);
        t.easy = curl_easy_init();
        if (!t.easy) return FinishLocally(t, "curl_easy_init failed");
        t.headers = curl_slist_append(t.headers, "Content-Type: application/json");
        t.headers = curl_slist_append(t.headers, "Accept: application/json");
        t.headers = curl_slist_append(t.headers, "Expect:");  // no 100-continue round trip
        if (!t.request.authorization.empty()) t.headers = curl_slist_append(t.headers, t.request.authorization.c_str());

        CURL* e = t.easy;
        // The policy first: a refused address leaves the handle unused.
        if (auto applied = curl::ApplyPolicy(e, t.request.url, t.request.policy); !applied.IsOk())
            return FinishLocally(t, applied.Text());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the body, so t.request.body must stay
        // unchanged until the handle is released. The same holds for the header list below.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "launcher/1.0");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        if (CURLMcode mc = curl_multi_add_handle(multi, e); mc != CURLM_OK)
            return FinishLocally(t, curl_multi_strerror(mc));
    }

    // A transfer that never reached the network: reported as a connection failure.
    void FinishLocally(Transfer& t, const std::string& reason) {
        Outcome outcome;
        outcome.result = Outcome::Result::Failed;
        outcome.url = t.request.url;
        outcome.errorText = reason;
        outcome.bodyError = "no answer";
        // The id and address are taken out before remove_if destroys t.
        Post(t.request.id, std::move(outcome));
        Release(t);
        running.remove_if([&](const Transfer& x) { return &x == &t; });
    }

    void Drain() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            // The result is read from msg before curl_multi_remove_handle, which invalidates msg.
            Outcome outcome = Conclude(*t, msg->data.result);
            Post(t->request.id, std::move(outcome));
            curl_multi_remove_handle(multi, t->easy);
            Release(*t);
            running.remove_if([&](const Transfer& x) { return &x == t; });
        }
    }

    // Copies everything out of the transfer before its handle goes.
    Outcome Conclude(Transfer& t, CURLcode rc) {
        Outcome outcome;
        outcome.url = t.request.url;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &outcome.status);
        // Tested before rc: a refusal in OnBody arrives as a write error and would otherwise count
        // as Failed. CURLE_FILESIZE_EXCEEDED covers a length announced above the cap.
        if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            outcome.result = Outcome::Result::TooLarge;
            outcome.errorText = "answer larger than " + std::to_string(MAX_ANSWER_BYTES) + " bytes";
            outcome.bodyError = outcome.errorText;
            return outcome;
        }
        if (rc != CURLE_OK) {
            // Breaking the low-speed limit gives this same curl code, so it too counts as
            // TimedOut.
            outcome.result = rc == CURLE_OPERATION_TIMEDOUT ? Outcome::Result::TimedOut : Outcome::Result::Failed;
            outcome.errorText = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(rc));
        } else {
            // Completed means an answer arrived, whatever its HTTP status; a 404 or 500 lands here
            // too and Deliver sorts them.
            outcome.result = Outcome::Result::Completed;
            outcome.errorText = t.statusLine.empty() ? "HTTP " + std::to_string(outcome.status) : t.statusLine;
        }
        // Runs for failed transfers as well, since a partial body may still parse.
        if (t.response.empty()) {
            outcome.bodyError = "answer body is empty";
        } else {
            // Parsed here, off the main thread; the main thread only reads the records.
            outcome.body = JsonValue::Parse(t.response, &outcome.bodyError);
        }
        return outcome;
    }

    void Post(uint64_t id, Outcome outcome) {
        std::lock_guard lock(mutex);
        finished.emplace_back(id, std::move(outcome));
    }

    // The easy handle goes first because it still refers to the header list. Clearing both
    // pointers makes a repeated call do nothing.
    static void Release(Transfer& t) {
        if (t.easy) curl_easy_cleanup(t.easy);
        if (t.headers) curl_slist_free_all(t.headers);
        t.easy = nullptr;
        t.headers = nullptr;
    }

    // Blocks until the network thread has left Run; only then is the multi handle unused and free
    // to go. A second call finds no thread and no handle and just clears empty queues.
    void Stop() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            // Without this the thread could stay in its poll for up to a second before it sees
            // stopping.
            curl_multi_wakeup(multi);
            thread.join();
        }
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        std::lock_guard lock(mutex);
        queued.clear();
        finished.clear();
    }
};

HttpJsonClient::HttpJsonClient() : _impl(std::make_unique<Impl>()) {}

HttpJsonClient::~HttpJsonClient() { Shutdown(); }

void HttpJsonClient::SetCaFile(std::string path) { _impl->caFile = std::move(path); }

void HttpJsonClient::SetLowSpeedLimit(LowSpeedLimit limit) { _impl->lowSpeed = limit; }

void HttpJsonClient::Send(const std::string& url, const std::string& token, const nlohmann::ordered_json& requestJson,
                          int timeoutSeconds, std::function<void(const Outcome&)> deliver) {
    Impl& impl = *_impl;
    if (impl.shutDown) {
        framework::AppLog::Debug("HttpJsonClient: shut down, request to {0} dropped", url);
        return;
    }
    uint64_t id = impl.nextId++;
    // Stored before the checks below, because an outcome from failLocally finds its handler by
    // this id.
    impl.handlers.emplace(id, std::move(deliver));

    // Failures found before anything is sent still arrive through Update, like any other.
    auto failLocally = [&](std::string reason) {
        Outcome outcome;
        outcome.result = Outcome::Result::Failed;
        outcome.url = url;
        outcome.errorText = std::move(reason);
        outcome.bodyError = "no answer";
        std::lock_guard lock(impl.mutex);
        impl.finished.emplace_back(id, std::move(outcome));
    };

    Impl::Request request;
    request.id = id;
    request.url = url;
    try {
        // dump() throws when a string in the request is not valid UTF-8.
        request.body = requestJson.dump();
    } catch (const nlohmann::json::exception&) {
        return failLocally("request body is not valid UTF-8 JSON");
    }
    if (!token.empty()) {
        // A line break in the token would let it add header lines of its own.
        if (HasControlCharacters(token)) return failLocally("token contains control characters");
        request.authorization = "Authorization: Bearer " + token;
    }
    // A timeoutSeconds of 5 gives 5000 ms; 0 or a negative value falls back to 30 seconds, 30000
    // ms.
    request.policy.TimeoutMs = 1000L * (timeoutSeconds > 0 ? timeoutSeconds : DEFAULT_TIMEOUT_SECONDS);
    // Settings are copied into the request, so the network thread never reads the client's own
    // fields and a later SetCaFile leaves queued requests as they were.
    request.policy.CaFile = !impl.caFile.empty() ? impl.caFile : framework::LaunchSettings::Instance().CaFile;
    request.policy.LowSpeed = impl.lowSpeed;
    request.policy.MaxBytes = static_cast<int64_t>(MAX_ANSWER_BYTES);
    if (auto init = curl::GlobalInit(); !init.IsOk()) return failLocally(init.Text());

    engine::Transcript::Record(
        "http", {{"method", "POST"}, {"url", url}, {"timeout_seconds", request.policy.TimeoutMs / 1000}});
    // Must precede the wake-up below, which needs the multi handle.
    impl.StartThread();
    {
        std::lock_guard lock(impl.mutex);
        impl.queued.push_back(std::move(request));
    }
    // A wake-up sent while the thread is not yet polling makes its next poll return at once, so
    // the request does not wait out the second.
    curl_multi_wakeup(impl.multi);
}

void HttpJsonClient::Update(float, float) {
    base::AssertMainThread();
    Impl& impl = *_impl;
    {
        std::lock_guard lock(impl.mutex);
        // The lock covers only this move. Handlers run after it is released, because one that
        // calls Send takes the same mutex again.
        while (!impl.finished.empty()) {
            impl.ready.push_back(std::move(impl.finished.front()));
            impl.finished.pop_front();
        }
    }
    // One at a time from the member queue: a handler may post new requests, and one that throws
    // leaves the outcomes after it for the next frame.
    while (!impl.ready.empty()) {
        auto [id, outcome] = std::move(impl.ready.front());
        impl.ready.pop_front();
        auto it = impl.handlers.find(id);
        if (it == impl.handlers.end()) continue;
        // Moved out and erased before the call: a handler may add requests, which can invalidate
        // the iterator, or call Shutdown, which clears the table. One that throws is not called
        // again.
        auto deliver = std::move(it->second);
        impl.handlers.erase(it);
        deliver(outcome);
    }
}

// Stop comes first, so that no outcome can be posted while the main thread's tables are cleared.
// The destructor may repeat the whole sequence without effect.
void HttpJsonClient::Shutdown() {
    Impl& impl = *_impl;
    impl.Stop();
    impl.shutDown = true;
    impl.handlers.clear();
    impl.ready.clear();
}

// Counts a request from Send until just before its handler runs, whether it is queued, running or
// waiting in ready.
size_t HttpJsonClient::PendingCount() const { return _impl->handlers.size(); }

void HttpJsonClient::LogFailure(const std::string& url, int64_t code, const std::optional<std::string>& message) {
    framework::AppLog::Debug("HttpJsonClient: POST {0} failed, code={1}, message={2}", url, code, message.value_or(""));
}

}  // namespace net
