#pragma once
// The framework's HTTP module: POSTs JSON records to the login server and hands back the answer
// envelope. Transfers run on one network thread over one long-lived libcurl multi handle (so
// connections and the loaded CA store are reused); their outcomes wait in a queue until the
// main thread's Update(), which calls exactly one handler per request, in completion order.
// Nothing is ever called from inside PostJson. Every request follows the TransferPolicy (HTTPS
// only, certificates and host names always verified); the bearer token is sent in its header
// only, never logged or recorded.

#include "platform/base/IModule.h"
#include "platform/net/ApiResponse.h"
#include "platform/net/JsonValue.h"
#include "platform/net/LowSpeedLimit.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace net {

class HttpJsonClient : public base::IModule {
public:
    static constexpr int64_t HTTP_ERR_CONNECT = -1000;
    static constexpr int64_t HTTP_ERR_TIMEOUT = -1001;
    static constexpr int64_t HTTP_ERR_BAD_ANSWER = -1002;
    // Larger answers are refused as bad answers while they arrive.
    static constexpr size_t MAX_ANSWER_BYTES = 8 * 1024 * 1024;
    // Used when a caller passes a time-out that is not positive: a transfer always ends.
    static constexpr int DEFAULT_TIMEOUT_SECONDS = 30;

    template <class TData>
    using SuccessHandler = std::function<void(const ApiResponseOf<TData>& response)>;
    // message is none when the envelope carried none; response is the envelope when one was read.
    template <class TData>
    using FailureHandler = std::function<void(int64_t code, const std::optional<std::string>& message,
                                              const std::optional<ApiResponseOf<TData>>& response)>;

    HttpJsonClient();
    ~HttpJsonClient() override;
    HttpJsonClient(const HttpJsonClient&) = delete;
    HttpJsonClient& operator=(const HttpJsonClient&) = delete;

    base::UpdatePhase Phase() const override { return base::UpdatePhase::HandOver; }
    // Main thread, once per frame: runs the handlers of the transfers that have ended.
    void Update(float elapseSeconds, float realElapseSeconds) override;
    // Stops the network thread (aborting running transfers) and drops every pending handler
    // without calling it. Later PostJson calls are dropped with a debug log.
    void Shutdown() override;

    // CA bundle used to verify servers from the next request on. Empty (the default) means the
    // LaunchSettings' CaFile when that is set, else the system's bundle.
    void SetCaFile(std::string path);
    // The low-speed limit of the requests sent from now on (a transfer that stays slower fails
    // as timed out, HTTP_ERR_TIMEOUT, before its time-out if that is longer).
    void SetLowSpeedLimit(LowSpeedLimit limit);

    // Sends requestJson as the UTF-8 body of an HTTPS POST to url and returns at once. The token,
    // when not empty, goes in "Authorization: Bearer <token>". Outcome mapping, decided in this
    // order:
    //  - the transfer failed (could not connect or resolve, TLS or certificate failure, reset,
    //    send or receive error): HTTP_ERR_TIMEOUT when it timed out, else HTTP_ERR_CONNECT, with
    //    curl's error text as the message and the envelope when the partial body parsed as one;
    //  - the answer exceeded MAX_ANSWER_BYTES: HTTP_ERR_BAD_ANSWER, no envelope;
    //  - HTTP status 200 and the body is the envelope: the success handler;
    //  - HTTP status 200 and the body is missing or not the envelope: HTTP_ERR_BAD_ANSWER;
    //  - any other status with an envelope: the envelope's code and message, and the envelope;
    //  - any other status without one: the HTTP status as the code and the answer's status line
    //    as the message ("HTTP/1.1 500 Internal Server Error"; "HTTP 500" when there was none).
    // "Not the envelope" covers a body that is not JSON, not an object, or has a member of the
    // wrong kind, `data` included when it does not read as TData.
    template <class TData>
    void PostJson(const std::string& url, const std::string& token, const nlohmann::ordered_json& requestJson,
                  SuccessHandler<TData> onSuccess, FailureHandler<TData> onFailure,
                  int timeoutSeconds = DEFAULT_TIMEOUT_SECONDS) {
        Send(url, token, requestJson, timeoutSeconds,
             [onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)](const Outcome& outcome) {
                 Deliver<TData>(outcome, onSuccess, onFailure);
             });
    }

    // The same, with `data` kept as a JSON value of any kind.
    void PostJson(const std::string& url, const std::string& token, const nlohmann::ordered_json& requestJson,
                  SuccessHandler<JsonValue> onSuccess, FailureHandler<JsonValue> onFailure,
                  int timeoutSeconds = DEFAULT_TIMEOUT_SECONDS) {
        PostJson<JsonValue>(url, token, requestJson, std::move(onSuccess), std::move(onFailure), timeoutSeconds);
    }

    // Requests whose handler has not run yet (diagnostics and tests).
    size_t PendingCount() const;

private:
    // What the network thread saw of one transfer, before the envelope is read.
    struct Outcome {
        enum class Result { Completed, Failed, TimedOut, TooLarge };
        Result result = Result::Completed;
        std::string url;
        long status = 0;
        std::string errorText;          // curl's error text, or the status line of a completed transfer
        std::optional<JsonValue> body;  // none when the body is empty or not JSON
        std::string bodyError;          // why body is none
    };

    void Send(const std::string& url, const std::string& token, const nlohmann::ordered_json& requestJson,
              int timeoutSeconds, std::function<void(const Outcome&)> deliver);
    static void LogFailure(const std::string& url, int64_t code, const std::optional<std::string>& message);

    template <class TData>
    static void Deliver(const Outcome& outcome, const SuccessHandler<TData>& onSuccess,
                        const FailureHandler<TData>& onFailure) {
        auto fail = [&](int64_t code, const std::optional<std::string>& message,
                        const std::optional<ApiResponseOf<TData>>& response) {
            LogFailure(outcome.url, code, message);
            if (onFailure) onFailure(code, message, response);
        };
        std::optional<ApiResponseOf<TData>> envelope;
        std::string envelopeError = outcome.bodyError;
        if (outcome.body) envelope = ApiResponseOf<TData>::FromJson(*outcome.body, &envelopeError);

        using Result = typename Outcome::Result;
        switch (outcome.result) {
            case Result::TimedOut: return fail(HTTP_ERR_TIMEOUT, outcome.errorText, envelope);
            case Result::Failed: return fail(HTTP_ERR_CONNECT, outcome.errorText, envelope);
            case Result::TooLarge: return fail(HTTP_ERR_BAD_ANSWER, outcome.errorText, std::nullopt);
            case Result::Completed: break;
        }
        if (outcome.status == 200) {
            if (envelope) {
                if (onSuccess) onSuccess(*envelope);
                return;
            }
            return fail(HTTP_ERR_BAD_ANSWER, "answer is not the envelope: " + envelopeError, std::nullopt);
        }
        if (envelope) return fail(envelope->code, envelope->message, envelope);
        return fail(outcome.status, outcome.errorText, std::nullopt);
    }

    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace net
