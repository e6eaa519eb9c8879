#include "agentic/run_locks.hpp"

#include <map>

namespace varnoth {

AgentRunLock lock_agent_run(const std::string& run_id) {
    static std::mutex table_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> table;
    std::shared_ptr<std::mutex> slot;
    {
        std::lock_guard guard(table_mutex);
        // Slots nobody holds are dropped now and then, so the table does not grow with every run.
        if (table.size() > 4096)
            for (auto it = table.begin(); it != table.end();)
                it = it->second.use_count() == 1 ? table.erase(it) : std::next(it);
        auto& entry = table[run_id];
        if (!entry) entry = std::make_shared<std::mutex>();
        slot = entry;
    }
    AgentRunLock lock{slot, std::unique_lock<std::mutex>(*slot)};
    return lock;
}

}  // namespace varnoth
