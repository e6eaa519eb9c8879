// The schema-change review queue: requests proposed for a pipeline step and their decisions.
#pragma once
#include "memory/rows/pipeline_spec_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
namespace memory {

struct SchemaChangeRequestInput {
    std::string pipeline_id;
    std::string step_id;
    std::string table_format;
    std::string proposal_json;
    std::string diff_summary_json;
    std::string classification;
    std::string blockers_json;
};

// Stores a pending request under "scr_{pipeline}_{ms}" (the next free millisecond when that id is
// taken) and reads it back.
SchemaChangeRequestRow insert_schema_change_request(const KnowledgeBase& kb, const SchemaChangeRequestInput& input,
                                                    std::int64_t now_ms);
std::optional<SchemaChangeRequestRow> get_schema_change_request(const KnowledgeBase& kb,
                                                                const std::string& request_id);
// Newest first; limit clamped to 1..500.
std::vector<SchemaChangeRequestRow> list_schema_change_requests(const KnowledgeBase& kb,
                                                                const std::string& pipeline_id, std::int64_t limit);
// Moves a pending request to `status` ("approved" or "rejected"); a resolved one stays as it is.
// The row afterwards; "request not found" when there is none.
SchemaChangeRequestRow resolve_schema_change_request(const KnowledgeBase& kb, const std::string& request_id,
                                                     const std::string& status,
                                                     const std::optional<std::string>& resolved_by);

}  // namespace memory
}  // namespace varnoth
