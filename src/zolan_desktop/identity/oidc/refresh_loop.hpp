// The background refresh of the signed-in session's tokens: a cycle at once, then one every
// period (ticks missed while a cycle overran fire back to back). Failures end only their cycle,
// with a "[identity-refresh] cycle error: …" line. Stopping wakes the loop, aborts a request in
// flight and joins the thread.
#pragma once
#include "identity/oidc/identity_sessions.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace varnoth::oidc {

inline constexpr std::chrono::seconds kRefreshPeriod{900};

class RefreshLoop {
public:
    RefreshLoop(KnowledgeBaseSlot slot, std::shared_ptr<IdentitySessions> sessions,
                std::chrono::milliseconds period = kRefreshPeriod);
    ~RefreshLoop();
    RefreshLoop(const RefreshLoop&) = delete;
    RefreshLoop& operator=(const RefreshLoop&) = delete;

    void stop();

private:
    void run();

    KnowledgeBaseSlot slot_;
    std::shared_ptr<IdentitySessions> sessions_;
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Starts the process's loop with the process's identity sessions (the start-up task calls it
// once); it runs until stop_identity_refresh() or process exit.
void start_identity_refresh(KnowledgeBaseSlot slot);
void stop_identity_refresh();

}  // namespace varnoth::oidc
