/*
 * Serves scripted login answers and files under a resource root, and keeps a list of the requests
 * it has seen. Bind creates the server, registers the routes and fixes the port and base URL, so
 * it must come before Run; Stop then ends Run and wakes the waiting handlers. A login request
 * takes its next answer from the scenario, while a resource request passes the delay, the outage,
 * the path lookup and the fault in that order before ServeFile builds the answer. The scenario is
 * not changed after construction; only its use counters move, under the mutex that also guards the
 * request list and the stop flag.
 */
#include "tools/launcher-devserver/DevServer.h"

#include "tools/launcher-devserver/ConnectionCloser.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace devserver {

namespace {

using Json = nlohmann::ordered_json;

// Upper bound for one read and write of a file body, so a large file never has to sit in memory as
// a whole.
constexpr size_t CHUNK_BYTES = 64 * 1024;
constexpr size_t MAX_RECORDED_BODY_BYTES = 64 * 1024;
constexpr const char* HOST = "127.0.0.1";

// Set by our own handlers once they have logged their request, so that the library's logger
// only reports what no handler saw (unknown paths, unreadable ranges).
thread_local bool t_recorded = false;

long long NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The envelope members in their wire order, filled in where the scenario leaves them out.
Json BuildEnvelope(int status, const Json& given) {
    // ordered_json keeps insertion order, so the order of these assignments is the order on the
    // wire. With status 503 and an empty given object the result is code 503, success false, an
    // empty message and the current time.
    Json envelope = Json::object();
    envelope["code"] = given.contains("code") ? given["code"] : Json(status);
    // The default follows the HTTP status, not the code member: a scenario that sets only code to
    // 500 still gets success true with status 200.
    envelope["success"] = given.contains("success") ? given["success"] : Json(status == 200);
    envelope["message"] = given.contains("message") ? given["message"] : Json("");
    // Unlike the other members, data gets no default: it stays absent when the scenario omits it.
    if (given.contains("data")) {
        envelope["data"] = given["data"];
    }
    envelope["timestamp"] = given.contains("timestamp") ? given["timestamp"] : Json(NowMilliseconds());
    // Members beyond the five known ones follow in the order the scenario gives them; the contains
    // check keeps the known ones from being written twice.
    for (const auto& [key, value] : given.items()) {
        if (!envelope.contains(key)) {
            envelope[key] = value;
        }
    }
    return envelope;
}

// Looks only at the last extension and is case-sensitive: "a.version" is text/plain, while
// "a.JSON" falls through to the binary type.
std::string ContentTypeOf(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".json") {
        return "application/json";
    }
    if (extension == ".version" || extension == ".hash" || extension == ".txt") {
        return "text/plain";
    }
    return "application/octet-stream";
}

bool MatchesFault(const ResourceFault& fault, const std::string& relativePath) {
    if (fault.File == relativePath) {
        return true;
    }
    // Only a name without a slash may match in any folder. "a.bundle" matches "x/a.bundle", but
    // "y/a.bundle" does not, because it has to equal the whole relative path.
    return fault.File.find('/') == std::string::npos &&
           std::filesystem::path(relativePath).filename().string() == fault.File;
}

}  // namespace

// The fault counters are sized from the member _scenario, since the parameter has been moved from
// by then. This relies on _scenario being declared before _faultsUsed.
DevServer::DevServer(DevServerOptions options, Scenario scenario)
    : _options(std::move(options)), _scenario(std::move(scenario)), _faultsUsed(_scenario.Faults.size(), 0) {
    if (!_options.Root.empty()) {
        // ResolveResource compares path prefixes against this value, so it must have its links
        // resolved. canonical throws if the folder does not exist.
        _root = std::filesystem::canonical(_options.Root);
    }
}

DevServer::~DevServer() = default;

int DevServer::Bind() {
    if (_options.PlainHttp) {
        _server = std::make_unique<httplib::Server>();
    } else {
        _server = std::make_unique<httplib::SSLServer>(_options.CertFile.c_str(), _options.KeyFile.c_str());
    }
    if (!_server->is_valid()) {
        throw std::runtime_error("cannot load the certificate " + _options.CertFile.string() + " or the key " +
                                 _options.KeyFile.string());
    }

    // Group 1 is "/alt" or empty and group 2 is the endpoint name; HandleLogin reads both by
    // number, so the groups must keep their places.
    _server->Post(R"((/alt)?/api/v1/auth/(version-check|parameter))",
                  [this](const httplib::Request& req, httplib::Response& res) { HandleLogin(req, res); });
    _server->Get(R"(/res/(.+))",
                 [this](const httplib::Request& req, httplib::Response& res) { HandleResource(req, res); });
    _server->Get("/_devserver/requests",
                 [this](const httplib::Request& req, httplib::Response& res) { HandleRequestList(req, res); });
    // Runs on the worker thread that handled the request, which is why a thread-local flag is
    // enough. It must be cleared here, because the same thread goes on to serve other requests.
    _server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (!t_recorded) {
            Record(req, res.status, nullptr);
        }
        t_recorded = false;
    });

    // Both ways of binding end in one value: the real port on success, or a number that is not
    // positive on failure.
    _port = _options.Port == 0 ? _server->bind_to_any_port(HOST)
                               : (_server->bind_to_port(HOST, _options.Port) ? _options.Port : -1);
    if (_port <= 0) {
        throw std::runtime_error("cannot listen on " + std::string(HOST) + ":" + std::to_string(_options.Port));
    }
    // Built from the bound port rather than the requested one, which may be 0. Handlers read it
    // without a lock, so it has to be set before Run starts serving.
    _baseUrl = std::string(_options.PlainHttp ? "http" : "https") + "://" + HOST + ":" + std::to_string(_port);
    return _port;
}

// Needs a successful Bind first, since _server is null until then.
bool DevServer::Run() { return _server->listen_after_bind(); }

void DevServer::Stop() {
    {
        // The flag is set under the mutex that Wait holds while testing it. Otherwise a waiter
        // could test the flag, miss the notification and sleep for its full time.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    // Stop may be called before Bind has created the server; then only the flag is set.
    if (_server) {
        // No new connection after this; then the open ones are ended, or idle kept-alive
        // connections would hold the workers until their time-out.
        _server->stop();
        ConnectionCloser::CloseAll(_port);
    }
}

bool DevServer::Wait(double seconds) {
    std::unique_lock lock(_mutex);
    // wait_for returns the predicate's last value, so true means stopped and is inverted here. The
    // mutex is released during the wait, so other handlers keep running. Once stopped, later calls
    // return false at once.
    return !_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _stopping; });
}

std::string DevServer::Expand(const std::string& text) const {
    const std::pair<std::string, std::string> placeholders[] = {{"${BASE}", _baseUrl},
                                                                {"${ALT}", _baseUrl + "/alt"},
                                                                {"${PORT}", std::to_string(_port)}};
    std::string out = text;
    for (const auto& [name, value] : placeholders) {
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size())) {
            out.replace(at, name.size(), value);
        }
    }
    return out;
}

// Rebuilds the value recursively and expands strings at any depth. Object keys are left alone, and
// numbers, booleans and null come back unchanged.
Json DevServer::Expand(const Json& value) const {
    if (value.is_string()) {
        return Expand(value.get<std::string>());
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            out[key] = Expand(member);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) {
            out.push_back(Expand(item));
        }
        return out;
    }
    return value;
}

// A status of 0 stands for a connection ended without an answer: the log line shows "-", as in
// "GET /res/a.bundle - [close]", while the list entry keeps the number 0.
void DevServer::Record(const httplib::Request& req, int status, const char* fault) {
    // Only the method, the path (no query) and the outcome: header values such as an
    // Authorization never reach the log or the request list.
    std::string line = "launcher-devserver: " + req.method + " " + req.path + " " +
                       (status > 0 ? std::to_string(status) : std::string("-"));
    if (fault != nullptr) {
        line += std::string(" [") + fault + "]";
    }
    Json entry = Json::object();
    entry["method"] = req.method;
    entry["path"] = req.path;
    entry["status"] = status;
    if (fault != nullptr) {
        entry["fault"] = fault;
    }
    if (req.method == "POST") {
        entry["body"] = req.body.substr(0, MAX_RECORDED_BODY_BYTES);
    }
    {
        // One lock covers both the list and the log line, so the two show requests in the same
        // order and lines from different workers do not mix.
        std::lock_guard lock(_mutex);
        _requests.push_back(std::move(entry));
        std::cerr << line << std::endl;
    }
    // Tells the logger on this thread to skip the request, which would otherwise be listed twice.
    t_recorded = true;
}

// Picks the next scripted answer for this base and endpoint and repeats the last one once the
// script has run out. With two answers, four requests get the indexes 0, 1, 1, 1.
std::optional<LoginAnswer> DevServer::NextAnswer(const std::string& base, const std::string& endpoint) {
    auto baseIt = _scenario.Answers.find(base);
    if (baseIt != _scenario.Answers.end()) {
        auto endpointIt = baseIt->second.find(endpoint);
        if (endpointIt != baseIt->second.end()) {
            const auto& answers = endpointIt->second;
            std::lock_guard lock(_mutex);
            size_t& used = _answersUsed[base + " " + endpoint];
            // The subtraction relies on the list not being empty, which ParseBase enforces.
            const LoginAnswer& answer = answers[std::min(used, answers.size() - 1)];
            ++used;
            return answer;
        }
    }
    // Reached only when no answers are scripted for this endpoint, so scripted ones take
    // precedence. It applies to both bases; BuildEnvelope later adds success and timestamp.
    if (endpoint == Scenario::PARAMETER && _scenario.Parameters) {
        LoginAnswer answer;
        answer.Envelope = Json{{"code", 200}, {"message", "ok"}, {"data", {{"parameters", *_scenario.Parameters}}}};
        return answer;
    }
    return std::nullopt;
}

void DevServer::HandleLogin(const httplib::Request& req, httplib::Response& res) {
    const std::string base = req.matches[1].length() > 0 ? Scenario::ALT : Scenario::PRIMARY;
    const std::string endpoint = req.matches[2];
    // The answer is used up before any delay, so a second request arriving during the wait already
    // gets the following one.
    std::optional<LoginAnswer> answer = NextAnswer(base, endpoint);
    if (!answer) {
        res.status = 404;
        res.set_content("the scenario has no answer for " + base + " " + endpoint + "\n", "text/plain");
        Record(req, res.status, nullptr);
        return;
    }
    // Dividing by 1000.0 keeps fractions: 1500 ms becomes 1.5 s, not 1.
    if (answer->DelayMs > 0 && !Wait(answer->DelayMs / 1000.0)) {
        Record(req, 0, "stopped");
        ConnectionCloser::Close(req);
        return;
    }
    if (answer->Close) {
        Record(req, 0, "close");
        ConnectionCloser::Close(req);
        return;
    }
    res.status = answer->Status;
    // ParseAnswer guarantees an envelope when there is neither a body nor a close, so the
    // dereference holds. Placeholders are expanded in both forms, and invalid UTF-8 is replaced
    // because dump would otherwise throw.
    std::string body = answer->Body ? Expand(*answer->Body)
                                    : Expand(BuildEnvelope(answer->Status, *answer->Envelope))
                                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    res.set_content(body, answer->ContentType);
    Record(req, res.status, nullptr);
}

// Takes the first matching fault that has attempts left. With a status fault of 2 attempts and
// then a cut fault of 1 for the same file, requests 1 and 2 get the status, request 3 the cut, and
// request 4 the plain file. Test and increment share one lock, so parallel requests cannot both
// take the last attempt.
std::optional<ResourceFault> DevServer::NextFault(const std::string& relativePath) {
    std::lock_guard lock(_mutex);
    for (size_t i = 0; i < _scenario.Faults.size(); ++i) {
        const ResourceFault& fault = _scenario.Faults[i];
        if (MatchesFault(fault, relativePath) && _faultsUsed[i] < fault.Attempts) {
            ++_faultsUsed[i];
            return fault;
        }
    }
    return std::nullopt;
}

// With Attempts 3 the first three requests are refused and the fourth goes through; with 0 the
// limit is never tested.
bool DevServer::NextOutage(ResourceOutage& outage) {
    if (!_scenario.Outage) {
        return false;
    }
    std::lock_guard lock(_mutex);
    if (_scenario.Outage->Attempts > 0 && _outageUsed >= _scenario.Outage->Attempts) {
        return false;
    }
    ++_outageUsed;
    outage = *_scenario.Outage;
    return true;
}

std::optional<std::filesystem::path> DevServer::ResolveResource(const std::string& relativePath) const {
    if (_root.empty() || relativePath.find('\0') != std::string::npos || relativePath.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    const std::filesystem::path relative(relativePath);
    // Joining an absolute path to the root would discard the root, so it is refused before the
    // join.
    if (relative.is_absolute()) {
        return std::nullopt;
    }
    for (const auto& part : relative) {
        if (part == ".." || part == ".") {
            return std::nullopt;
        }
    }
    // A symbolic link inside the root must not lead out of it either.
    std::error_code error;
    // Also fails for a file that does not exist, which turns into a 404 in HandleResource.
    const std::filesystem::path full = std::filesystem::canonical(_root / relative, error);
    if (error) {
        return std::nullopt;
    }
    // The trailing slash makes the comparison stop at a folder boundary: with the root /srv/res,
    // the path /srv/res-old/a does not pass.
    const std::string rootText = _root.string() + "/";
    if (full.string().compare(0, rootText.size(), rootText) != 0 || !std::filesystem::is_regular_file(full, error)) {
        return std::nullopt;
    }
    return full;
}

void DevServer::HandleResource(const httplib::Request& req, httplib::Response& res) {
    // The library's own range handling reports a clamped range with the unclamped end, a
    // refused one without "bytes */size", and slices error answers too. So ranges are
    // answered here, and the parsed ranges are taken out of the request to keep the library
    // from slicing the answer a second time. The request is the library's own non-const
    // object; handlers only get a const view of it.
    const httplib::Ranges ranges = req.ranges;
    const_cast<httplib::Request&>(req).ranges.clear();

    if (_scenario.ResourceDelayMs > 0 && !Wait(_scenario.ResourceDelayMs / 1000.0)) {
        Record(req, 0, "stopped");
        ConnectionCloser::Close(req);
        return;
    }
    ResourceOutage outage;
    // The outage comes before the path lookup, so requests for files that do not exist use up its
    // attempts too.
    if (NextOutage(outage)) {
        if (outage.Close) {
            Record(req, 0, "down");
            ConnectionCloser::Close(req);
        } else {
            res.status = outage.Status;
            res.set_content("resource server down\n", "text/plain");
            Record(req, res.status, "down");
        }
        return;
    }

    const std::string relativePath = req.matches[1];
    std::optional<std::filesystem::path> file = ResolveResource(relativePath);
    if (!file) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        Record(req, res.status, nullptr);
        return;
    }

    // Asked only once the file is known to exist, so a 404 does not consume an attempt of the
    // fault.
    std::optional<ResourceFault> fault = NextFault(relativePath);
    if (!fault) {
        ServeFile(req, res, ranges, *file, std::nullopt);
        return;
    }
    switch (fault->FaultKind) {
        case ResourceFault::Kind::Status:
            res.status = fault->Status;
            res.set_content("injected fault\n", "text/plain");
            Record(req, res.status, "status");
            return;
        case ResourceFault::Kind::Close:
            Record(req, 0, "close");
            ConnectionCloser::Close(req);
            return;
        case ResourceFault::Kind::Stall:
            if (!Wait(fault->StallSeconds)) {
                Record(req, 0, "stopped");
                ConnectionCloser::Close(req);
                return;
            }
            // ServeFile changes nothing for Stall; the kind is passed only so that the request is
            // recorded under its name.
            ServeFile(req, res, ranges, *file, fault->FaultKind);
            return;
        case ResourceFault::Kind::Corrupt:
        case ResourceFault::Kind::Cut: ServeFile(req, res, ranges, *file, fault->FaultKind); return;
    }
}

// Answers with the whole file or one byte range, optionally corrupted or cut. The ranges come as a
// parameter because HandleResource has emptied those in the request.
void DevServer::ServeFile(const httplib::Request& req, httplib::Response& res, const httplib::Ranges& ranges,
                          const std::filesystem::path& file, std::optional<ResourceFault::Kind> fault) {
    std::error_code error;
    const size_t size = std::filesystem::file_size(file, error);
    if (error) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        Record(req, res.status, nullptr);
        return;
    }
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*stream) {
        res.status = 403;
        res.set_content("cannot be read\n", "text/plain");
        Record(req, res.status, nullptr);
        return;
    }

    size_t start = 0;
    size_t length = size;
    res.status = 200;
    if (ranges.size() == 1) {
        auto [first, last] = ranges.front();
        bool satisfiable = true;
        if (first < 0) {
            // A suffix range: the last `last` bytes.
            satisfiable = last > 0 && size > 0;
            // A negative count is raised to 0 before the cast, which would otherwise make it huge.
            // For the last 500 bytes of 2000 this gives length 500 and start 1500; for a file of
            // 300 bytes it gives the whole file.
            length = std::min<size_t>(static_cast<size_t>(std::max<ssize_t>(last, 0)), size);
            start = size - length;
        } else {
            // A negative last means an open end, as in "bytes=100-". A first position at or past
            // the size cannot be met, so every plain range on an empty file is refused.
            satisfiable = static_cast<size_t>(first) < size && (last < 0 || last >= first);
            start = static_cast<size_t>(first);
            // The end is clamped to the file: 0-9999 of 2000 bytes gives end 1999 and length 2000.
            // For an empty file size - 1 wraps round, but satisfiable is false then and the value
            // goes unused.
            const size_t end = last < 0 ? size - 1 : std::min(static_cast<size_t>(last), size - 1);
            length = satisfiable ? end - start + 1 : 0;
        }
        if (!satisfiable) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            Record(req, res.status, nullptr);
            return;
        }
        res.status = 206;
        // The end position is inclusive, hence the minus 1; length is at least 1 here because
        // unsatisfiable ranges have already returned.
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) +
                                            "/" + std::to_string(size));
    }
    // Several ranges in one request are answered with the whole file, as a server may.
    res.set_header("Accept-Ranges", "bytes");

    const bool corrupt = fault == ResourceFault::Kind::Corrupt;
    const bool cut = fault == ResourceFault::Kind::Cut;
    const std::string type = ContentTypeOf(file);
    if (length == 0) {
        // An empty file has no byte to spoil: the corrupt answer is one byte long instead.
        res.set_content(corrupt ? "!" : "", type);
        Record(req, res.status, fault ? ResourceFault::KindName(*fault) : nullptr);
        return;
    }
    // A cut answer announces the full length, sends half of it and ends the connection.
    const size_t limit = cut ? length / 2 : length;
    // The library calls the provider after this function has returned, once per piece. The stream
    // is therefore held by a shared pointer and the other values are captured by copy.
    res.set_content_provider(length, type,
                             [stream, start, limit, corrupt](size_t offset, size_t wanted, httplib::DataSink& sink) {
                                 // Returning false makes the library give up on the body. This is
                                 // how a cut answer ends early; a full one has limit equal to
                                 // length.
                                 if (offset >= limit) {
                                     return false;
                                 }
                                 // A body of 200000 bytes goes out in pieces of at most 65536, for
                                 // example three full ones and a last one of 3392.
                                 const size_t count = std::min({wanted, limit - offset, CHUNK_BYTES});
                                 std::string bytes(count, '\0');
                                 // offset counts from the start of the answer, so the range's
                                 // start is added to get the position in the file.
                                 stream->seekg(static_cast<std::streamoff>(start + offset));
                                 stream->read(bytes.data(), static_cast<std::streamsize>(count));
                                 // A short read, for instance of a file that has shrunk since its
                                 // size was taken, cannot fill the announced length, so the answer
                                 // is abandoned.
                                 if (static_cast<size_t>(stream->gcount()) != count) {
                                     return false;
                                 }
                                 if (corrupt) {
                                     for (char& byte : bytes) {
                                         // Inverting all bits changes every byte but not the
                                         // length: 0x41 becomes 0xBE. A client therefore sees a
                                         // complete download with wrong content.
                                         byte = static_cast<char>(byte ^ 0xFF);
                                     }
                                 }
                                 return sink.write(bytes.data(), bytes.size());
                             });
    // Recorded before the body is sent, so an entry shows which answer was chosen, not that the
    // client received it.
    Record(req, res.status, fault ? ResourceFault::KindName(*fault) : nullptr);
}

void DevServer::HandleRequestList(const httplib::Request& req, httplib::Response& res) {
    std::string body;
    {
        std::lock_guard lock(_mutex);
        // A recorded body may hold any bytes, or be cut in the middle of a character by the size
        // limit, so invalid UTF-8 is replaced instead of making dump throw.
        body = _requests.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    res.set_content(body, "application/json");
    t_recorded = true;  // the list does not list itself
}

}  // namespace devserver
