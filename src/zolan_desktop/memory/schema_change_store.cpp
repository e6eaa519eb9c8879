/*
 * Keeps schema change requests in one table and moves them from pending to a decision. Inserting
 * and resolving both write first and then fetch the row through get_schema_change_request, so
 * callers receive what the database holds, not an echo of their arguments. The pending state is
 * enforced inside the UPDATE itself, which makes the first decision final.
 */
#include "memory/schema_change_store.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/millisecond_ids.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

// Ends in a space because callers append their WHERE clause directly.
constexpr const char* kSelectRequest =
    "SELECT request_id, pipeline_id, step_id, table_format, status, proposal_json, diff_summary_json, "
    "classification, blockers_json, created_at, resolved_at, resolved_by FROM schema_change_requests ";

}  // namespace

SchemaChangeRequestRow insert_schema_change_request(const KnowledgeBase& kb, const SchemaChangeRequestInput& in,
                                                    std::int64_t now_ms) {
    const std::string id = insert_with_millisecond_id(
        "scr_" + in.pipeline_id + "_", now_ms, "schema_change_requests.request_id", [&](const std::string& id) {
            // May run again with another id when the first is taken: for pipeline "p1" at 1000,
            // "scr_p1_1000" and then "scr_p1_1001". Use the lambda's own id here; the outer one is
            // still being initialized.
            kb.acquire()->execute(
                "INSERT INTO schema_change_requests (request_id, pipeline_id, step_id, table_format, status, "
                "proposal_json, diff_summary_json, classification, blockers_json) "
                "VALUES (?1, ?2, ?3, ?4, 'pending', ?5, ?6, ?7, ?8)",
                {id, in.pipeline_id, in.step_id, in.table_format, in.proposal_json, in.diff_summary_json,
                 in.classification, in.blockers_json});
        });
    auto row = get_schema_change_request(kb, id);
    if (!row) throw Error("schema change request missing after insert");
    return *row;
}

std::optional<SchemaChangeRequestRow> get_schema_change_request(const KnowledgeBase& kb,
                                                                const std::string& request_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kSelectRequest) + "WHERE request_id = ?1", {request_id});
    if (!rows.next()) return std::nullopt;
    return read_record<SchemaChangeRequestRow>(rows);
}

std::vector<SchemaChangeRequestRow> list_schema_change_requests(const KnowledgeBase& kb,
                                                                const std::string& pipeline_id, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kSelectRequest) + "WHERE pipeline_id = ?1 ORDER BY created_at DESC LIMIT ?2",
                            {pipeline_id, std::clamp<std::int64_t>(limit, 1, 500)});
    return read_records<SchemaChangeRequestRow>(rows);
}

SchemaChangeRequestRow resolve_schema_change_request(const KnowledgeBase& kb, const std::string& request_id,
                                                     const std::string& status,
                                                     const std::optional<std::string>& resolved_by) {
    // When two decisions race, the second matches no pending row and changes nothing. That is not
    // an error: the caller gets the first decision back and must compare the returned status with
    // the one it asked for.
    kb.acquire()->execute("UPDATE schema_change_requests SET status = ?3, resolved_at = CURRENT_TIMESTAMP, "
                          "resolved_by = ?2 WHERE request_id = ?1 AND status = 'pending'",
                          {request_id, resolved_by, status});
    auto row = get_schema_change_request(kb, request_id);
    if (!row) throw Error("request not found");
    return *row;
}

}  // namespace varnoth::memory
