// A request no one waits for, such as the stop of a query its caller gave up on: it is sent from a
// spare thread with a short time-out of its own, so the caller is answered at its deadline however
// long the peer takes to answer the stop.
#pragma once
#include "common/http_client.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace varnoth::http {

struct AsideRequest {
    Request request;  // its `cancelled` is dropped: the caller's token may be gone by then
    std::chrono::milliseconds limit{5000};  // the whole request, its connection included
    std::string log_target;
    std::string what;  // "cancel of abandoned job j1": names a failure in the log
    // Runs on the spare thread before sending (a token grant); may be empty.
    std::function<void(Request&)> prepare;
    // The refusal of an answer outside 2xx, for the log; the status line when empty.
    std::function<std::string(const Response&)> refusal;
};

// Hands the request over and returns at once. A failure, or an answer outside 2xx, is logged as
// "<what> failed: <why>"; it is never thrown.
void send_aside(AsideRequest aside);

}  // namespace varnoth::http
