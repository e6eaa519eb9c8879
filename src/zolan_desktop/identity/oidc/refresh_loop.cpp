/*
 * Runs refresh cycles on a background thread until told to stop, with one loop per process kept
 * behind a mutex. stop() sets a flag that both the wait between cycles and the running cycle's
 * cancel callback read.
 */
#include "identity/oidc/refresh_loop.hpp"

#include "identity/oidc/error_chain.hpp"

#include <iostream>

namespace varnoth::oidc {

RefreshLoop::RefreshLoop(KnowledgeBaseSlot slot, std::shared_ptr<IdentitySessions> sessions,
                         std::chrono::milliseconds period)
    : slot_(std::move(slot)), sessions_(std::move(sessions)), period_(period) {
    thread_ = std::thread([this] { run(); });
}

RefreshLoop::~RefreshLoop() { stop(); }

void RefreshLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex although atomic; otherwise the notify could fall between the loop's
        // test and its sleep and be lost.
        stopping_ = true;
    }
    wake_.notify_all();
    // The test lets the destructor call stop() again after an explicit stop.
    if (thread_.joinable()) thread_.join();
}

void RefreshLoop::run() {
    auto next = std::chrono::steady_clock::now();
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stopping_.load(); })) return;
        }
        try {
            sessions_->refresh_cycle(slot_, [this] { return stopping_.load(); });
        } catch (const std::exception& e) {
            std::cerr << "[identity-refresh] cycle error: " << join_error_chain(e, ": ") << "\n" << std::flush;
        }
        next += period_;
    }
}

namespace {
std::mutex holder_mutex;
std::unique_ptr<RefreshLoop>& holder() {
    static std::unique_ptr<RefreshLoop> loop;
    return loop;
}
}  // namespace

void start_identity_refresh(KnowledgeBaseSlot slot) {
    std::lock_guard lock(holder_mutex);
    if (!holder()) holder() = std::make_unique<RefreshLoop>(std::move(slot), identity_sessions());
}

void stop_identity_refresh() {
    std::unique_ptr<RefreshLoop> loop;
    {
        std::lock_guard lock(holder_mutex);
        // Taken out under the lock but joined after it, so a slow cycle doesn't block other
        // callers.
        loop = std::move(holder());
    }
    loop.reset();
}

}  // namespace varnoth::oidc
