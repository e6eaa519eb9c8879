#include "runs/session_release.hpp"

#include "common/spare_threads.hpp"
#include "runs/run_session.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace varnoth::runs {

namespace {

struct Pending {
    std::mutex mutex;
    std::condition_variable none;
    std::size_t count = 0;
    pid_t owner = ::getpid();  // a forked child has none of its parent's closing threads

    void done() {
        {
            std::lock_guard lock(mutex);
            --count;
        }
        none.notify_all();
    }
};

// Lives for the whole process: the closing threads are detached and use it until they end.
Pending& pending() {
    static Pending* p = [] {
        auto* made = new Pending;
        std::atexit([] {
            Pending& p = pending();
            if (::getpid() != p.owner) return;
            std::unique_lock lock(p.mutex);
            p.none.wait_for(lock, std::chrono::seconds(10), [&] { return p.count == 0; });
        });
        return made;
    }();
    return *p;
}

}  // namespace

void release_run_session(std::shared_ptr<const RunSession> session) {
    if (!session || session->held_bytes() <= kCloseInlineBytes) return;  // closed here, with the last reference
    Pending& p = pending();
    {
        std::lock_guard lock(p.mutex);
        ++p.count;
    }
    try {
        spare_threads().run([session = std::move(session), &p]() mutable {
            session.reset();
            p.done();
        });
    } catch (...) {
        // No thread to be had: the session was closed here as the task was dropped.
        p.done();
    }
}

void wait_for_released_run_sessions() {
    Pending& p = pending();
    std::unique_lock lock(p.mutex);
    p.none.wait(lock, [&] { return p.count == 0; });
}

}  // namespace varnoth::runs
