// How the page sees an agent run: the run with its steps (each with its attempts' artifacts) and
// its event log, as one JSON document in a fixed key order.
#pragma once
#include "common/json.hpp"
#include "memory/rows/agent_run_rows.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;
namespace memory {
class Connection;
class Transaction;
}

// The view's compact JSON text. Artifacts hang under the step with their index; those of no step
// are dropped.
std::string run_view_text(const memory::AgentRunRow& run, const std::vector<memory::AgentStepRow>& steps,
                          const std::vector<memory::AgentEventRow>& events,
                          const std::vector<memory::AgentStepArtifactRow>& artifacts);

// Throws NotFound "Agent run not found: {id}".
std::string load_run_view_text(const KnowledgeBase& kb, const std::string& run_id);
// The same on a connection the caller holds, e.g. the one that just committed the step.
std::string load_run_view_text(memory::Connection& conn, const std::string& run_id);
// A JSON array of the runs' views, in the order given, read on one connection and one snapshot.
std::string load_run_views_text(const KnowledgeBase& kb, const std::vector<std::string>& run_ids);
// The view as a value, for code that reads it.
Json load_run_view(const KnowledgeBase& kb, const std::string& run_id);
// The view read inside the caller's transaction, which is then committed (also when the read
// fails): it shows what the transaction wrote, without a second read after the commit.
std::string committed_view(memory::Connection& conn, memory::Transaction& tx, const std::string& run_id);

// {"id", "run_id", "name", "step_index", "note", "created_at"}: the snapshot is left out.
Json checkpoint_view(const memory::AgentCheckpointRow& row);

// The "summary" of the step view's newest "output" artifact, or nothing.
std::optional<Json> latest_output_summary(const Json& step_view);

// Adds "semantic_scores", "confidence" and "confidence_calibrated" for the tool and outcome.
void attach_calibrated_scores(const std::string& tool, bool success, Json& output);

}  // namespace varnoth
