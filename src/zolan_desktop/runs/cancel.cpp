#include "runs/cancel.hpp"

#include "common/json.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/run_lease_store.hpp"
#include "runs/run_log.hpp"

namespace varnoth::runs {

namespace {

// The summary's lease key, "" when the text does not parse or holds no string there.
std::string summary_lease_key(const std::string& summary_json) {
    const Json doc = Json::parse(summary_json, nullptr, false);
    if (!doc.is_object() || !doc.contains("lease_key") || !doc["lease_key"].is_string()) return "";
    return doc["lease_key"].get<std::string>();
}

}  // namespace

bool cancel_pipeline_run(const KnowledgeBase& kb, const std::string& run_id) {
    const auto run = memory::get_pipeline_run(kb, run_id);
    if (!run) return false;
    // One conditional write: a run that ended meanwhile keeps its own status.
    if (!memory::mark_pipeline_run_cancelled(kb, run_id)) return false;
    log_run_line(kb, run_id, "warn", "Run cancelled by user");
    const std::string lease_key = summary_lease_key(run->summary_json);
    if (!lease_key.empty()) memory::release_pipeline_run_lease(kb, lease_key, run_id);
    return true;
}

}  // namespace varnoth::runs
