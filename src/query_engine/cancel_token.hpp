// A per-call cancel handle. The caller (the query-execution layer, on a time-out or a user's
// cancel) keeps a copy and calls cancel(); the engine running that one call registers a hook that
// stops the work on the source (libpq cancel request, DuckDB interrupt, curl abort). Other calls
// on the same engine carry their own tokens and are not disturbed.
//
// Copies share one state. cancel() is idempotent and safe from any thread. A hook registered
// after cancel() runs at once, so a cancel that arrives before the work starts is not lost.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace varnoth {

class CancelToken {
    struct State;

public:
    // Removes its hook when destroyed, and first waits for a hook that is running right now, so
    // whatever the hook touches (a connection, a cancel handle) may be released right after.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancelToken;
        Registration(std::shared_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<State> state_;
        uint64_t id_ = 0;
    };

    CancelToken();

    // Marks the token cancelled and runs every registered hook once (outside any lock).
    void cancel() const;
    bool cancelled() const;
    // Throws QueryCancelled when cancelled.
    void throw_if_cancelled() const;
    // Waits `duration`, or less when cancelled meanwhile; throws QueryCancelled when cancelled.
    void pause(std::chrono::milliseconds duration) const;

    // Registers a hook for the lifetime of the returned registration. The hook must be quick and
    // must not destroy registrations of this token.
    [[nodiscard]] Registration on_cancel(std::function<void()> hook) const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace varnoth
