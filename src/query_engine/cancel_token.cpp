/*
 * Copies of a token and their registrations meet in one shared State, guarded by its mutex.
 * cancel() sets the flag, copies the hooks under the lock and runs the copies outside it, while
 * `running` tells reset() to wait for that batch. One condition variable serves both waits:
 * pause() waits for the flag, reset() for the end of the batch.
 */
#include "query_engine/cancel_token.hpp"

#include "query_engine/engine.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace varnoth {

struct CancelToken::State {
    std::mutex mutex;
    std::condition_variable idle;
    bool cancelled = false;
    int running = 0;  // hooks being run by cancel() right now
    uint64_t next_id = 1;
    std::map<uint64_t, std::function<void()>> hooks;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::vector<std::function<void()>> to_run;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        for (auto& [id, hook] : state_->hooks) to_run.push_back(hook);
        // Set under the same lock as the copying, so reset() cannot find its hook copied out while
        // `running` is still 0. It covers the whole batch, so a registration also waits for the
        // other hooks.
        state_->running = 1;
    }
    state_->idle.notify_all();  // wakes pause()
    // Hooks do I/O (a cancel request): never under the lock.
    for (auto& hook : to_run) hook();
    {
        std::lock_guard lock(state_->mutex);
        state_->running = 0;
    }
    state_->idle.notify_all();
}

bool CancelToken::cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancelToken::throw_if_cancelled() const {
    if (cancelled()) throw QueryCancelled();
}

void CancelToken::pause(std::chrono::milliseconds duration) const {
    std::unique_lock lock(state_->mutex);
    // The flag is tested before the first wait, so a token cancelled earlier throws at once.
    if (state_->idle.wait_for(lock, duration, [&] { return state_->cancelled; })) throw QueryCancelled();
}

CancelToken::Registration CancelToken::on_cancel(std::function<void()> hook) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            uint64_t id = state_->next_id++;
            state_->hooks.emplace(id, std::move(hook));
            return Registration(state_, id);
        }
    }
    hook();  // already cancelled: stop the work that is about to start
    return Registration();
}

// The move empties other.state_, so reset() on the moved-from object returns at once and one
// registration alone removes the hook.
CancelToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
    }
    return *this;
}

CancelToken::Registration::~Registration() { reset(); }

void CancelToken::Registration::reset() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    state_->hooks.erase(id_);
    // A hook copied out by cancel() may still be running; wait so its captures stay valid.
    state_->idle.wait(lock, [&] { return state_->running == 0; });
    // This may be the last owner of the state, so its mutex is released before the state can be
    // destroyed.
    lock.unlock();
    state_.reset();
}

}  // namespace varnoth
