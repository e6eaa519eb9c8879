// A call into a driver that cannot be stopped while it waits on its peer (libmongoc has no cancel):
// it runs on a spare thread and its caller waits for it or for the cancel, whichever comes first.
// Cancelled, the caller gets QueryCancelled at once, so a deadline holds even when the peer went
// quiet; the call itself goes on until it next looks at the token (or its own socket time-out
// ends it), and its answer is dropped.
#pragma once
#include "common/spare_threads.hpp"
#include "query_engine/engine.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace varnoth {

// Runs `call` on a spare thread and puts its value or its error in `state` (a type with the
// members mutex, changed, value, error and done), waking whoever waits on it. `call` must own
// what it uses: it may outlive the caller.
template <class State, class Call>
void run_aside(std::shared_ptr<State> state, Call call) {
    spare_threads().run([state = std::move(state), call = std::move(call)]() mutable {
        decltype(state->value) value;
        std::exception_ptr error;
        try {
            value.emplace(call());
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->value = std::move(value);
        state->error = error;
        state->done = true;
        state->changed.notify_all();
    });
}

// `call` must own what it uses: it may outlive the caller.
template <class Call>
auto call_until_cancelled(const CancelToken& cancel, Call call) -> decltype(call()) {
    using R = decltype(call());
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<R> value;
        std::exception_ptr error;
        bool done = false;
    };
    cancel.throw_if_cancelled();
    auto state = std::make_shared<State>();
    const auto wake = cancel.on_cancel([state] {
        std::lock_guard lock(state->mutex);
        state->changed.notify_all();
    });
    run_aside(state, std::move(call));
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->done || cancel.cancelled(); });
    if (state->value) return std::move(*state->value);  // an answer in hand is used
    if (!state->done) throw QueryCancelled();
    std::rethrow_exception(state->error);
}

}  // namespace varnoth
