// The durable trace of query jobs: one audit row per job and a log of checkpoint rows.
#pragma once
#include "memory/rows/dashboard_rows.hpp"
#include "memory/rows/query_job_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// Inserts or updates the job's audit row. `audit.updated_at` is not read (the database stamps
// it). A row never moves back: a status that comes earlier in the lifecycle than the stored one
// (a late "running" or "cancel_requested" after "canceled") leaves the row as it is. Texts over
// the knowledge base's payload limit are refused before anything is written.
void upsert_query_job_audit(const KnowledgeBase& kb, const QueryJobAuditRow& audit);

void insert_query_job_checkpoint(const KnowledgeBase& kb, const std::string& job_id,
                                 const std::string& checkpoint_name, const std::string& status,
                                 const std::string& detail_json);

// Newest first.
std::vector<QueryJobCheckpointRow> list_query_job_checkpoints(const KnowledgeBase& kb, const std::string& job_id,
                                                              int64_t limit);

std::optional<QueryJobAuditRow> get_query_job_audit(const KnowledgeBase& kb, const std::string& job_id);

// The most recently updated logical views, at most `limit`.
std::vector<LogicalViewRow> list_logical_views(const KnowledgeBase& kb, int64_t limit);

}  // namespace memory
}  // namespace varnoth
