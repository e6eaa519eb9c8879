#include "runs/post_run_publish.hpp"

#include "common/log.hpp"

#include <mutex>

namespace varnoth::runs {

namespace {

std::mutex& hook_mutex() {
    static std::mutex mutex;
    return mutex;
}

PostRunPublishHook& hook() {
    static PostRunPublishHook installed;
    return installed;
}

}  // namespace

void set_post_run_publish_hook(PostRunPublishHook next) {
    std::lock_guard lock(hook_mutex());
    hook() = std::move(next);
}

void try_publish_after_run(const KnowledgeBase& kb, const std::string& run_id) {
    PostRunPublishHook current;
    {
        std::lock_guard lock(hook_mutex());
        current = hook();
    }
    if (!current) return;
    try {
        current(kb, run_id, "default");
    } catch (const std::exception& e) {
        log::warn("zolan_desktop::runs", "post-run publish of " + run_id + " failed: " + e.what());
    }
}

}  // namespace varnoth::runs
