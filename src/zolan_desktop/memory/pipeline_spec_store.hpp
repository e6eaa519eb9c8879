// Stored pipeline specs and the column lineage derived from them. The texts reaching
// these functions are already normalised and checked by pipeline/spec_store_service.
#pragma once
#include "memory/column_lineage_store.hpp"
#include "memory/rows/pipeline_spec_rows.hpp"
#include "memory/taken_id.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
namespace memory {

class Connection;

// Inserts the spec, or replaces name, text, owner and default connection of an existing one
// (run_target_id stays), stamped as an edit (sync_stamps.hpp), and reads it back. To create, an
// id another spec holds is refused (taken_id.hpp).
PipelineSpecRow upsert_pipeline_spec_row(const KnowledgeBase& kb, const std::string& pipeline_id,
                                         const std::string& name, const std::string& spec_json,
                                         const std::optional<std::string>& owner,
                                         const std::optional<std::string>& default_connection_id,
                                         SaveMode mode = SaveMode::upsert);
std::optional<PipelineSpecRow> get_pipeline_spec(const KnowledgeBase& kb, const std::string& pipeline_id);
std::optional<PipelineSpecRow> get_pipeline_spec(Connection& conn, const std::string& pipeline_id);
// Newest updated_at first; limit clamped to 1..1000.
std::vector<PipelineSpecRow> list_pipeline_specs(const KnowledgeBase& kb, std::int64_t limit);
bool delete_pipeline_spec(const KnowledgeBase& kb, const std::string& pipeline_id);

// In one transaction: deletes every event whose dataset id begins with one of `prefixes`
// (compared literally, letter case included), then records `events` in order. An event that
// cannot be recorded is reported to `skipped` and left out; a failing deletion throws and
// nothing changes. The number of events recorded.
std::int64_t replace_spec_lineage_events(const KnowledgeBase& kb, const std::vector<std::string>& prefixes,
                                         const std::vector<ColumnLineageEventInput>& events,
                                         const std::function<void(const std::string& error)>& skipped);

}  // namespace memory
}  // namespace varnoth
