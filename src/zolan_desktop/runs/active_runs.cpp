/*
 * A mutex-guarded map links run ids to cancel tokens: ActiveRun adds and removes the entry, and
 * cancel_active_run looks it up from another thread.
 */
#include "runs/active_runs.hpp"

#include <map>
#include <mutex>

namespace varnoth::runs {

namespace {

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, CancelToken>& registry() {
    static std::map<std::string, CancelToken> runs;
    return runs;
}

}  // namespace

ActiveRun::ActiveRun(std::string run_id, CancelToken token) : run_id_(std::move(run_id)) {
    std::lock_guard lock(registry_mutex());
    // Registering an id already present replaces its token.
    registry().insert_or_assign(run_id_, std::move(token));
}

ActiveRun::~ActiveRun() {
    std::lock_guard lock(registry_mutex());
    registry().erase(run_id_);
}

bool cancel_active_run(const std::string& run_id) {
    CancelToken token;
    {
        std::lock_guard lock(registry_mutex());
        auto found = registry().find(run_id);
        if (found == registry().end()) return false;
        // Copied so that the token outlives the entry, which the run may erase as soon as the lock
        // is released.
        token = found->second;
    }
    // Outside the lock: the hooks interrupt engines and signal children.
    token.cancel();
    return true;
}

}  // namespace varnoth::runs
