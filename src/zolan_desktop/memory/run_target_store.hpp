// The run_targets rows and the run target chosen for a pipeline. Plain statements on pooled
// connections; the keychain side of a target lives in run_target/run_targets.hpp.
#pragma once
#include "memory/rows/run_target_rows.hpp"
#include "memory/taken_id.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// Newest `updated_at` first, at most `limit` rows; config_json as stored.
std::vector<RunTargetRow> list_run_target_rows(const KnowledgeBase& kb, std::int64_t limit);
std::optional<RunTargetRow> find_run_target_row(const KnowledgeBase& kb, const std::string& run_target_id);
// Inserts the row, or replaces kind, name and config_json of an existing one and stamps it now.
// To create, an id another target holds is refused (taken_id.hpp).
void upsert_run_target_row(const KnowledgeBase& kb, const std::string& run_target_id, const std::string& kind,
                           const std::string& name, const std::string& config_json,
                           SaveMode mode = SaveMode::upsert);
// Rewrites the document only; `updated_at` is left alone (no user edit happened).
void replace_run_target_config(const KnowledgeBase& kb, const std::string& run_target_id,
                               const std::string& config_json);
void delete_run_target_row(const KnowledgeBase& kb, const std::string& run_target_id);
// Null detaches the pipeline; a pipeline that does not exist is left as it is (no error).
void set_pipeline_run_target(const KnowledgeBase& kb, const std::string& pipeline_id,
                             const std::optional<std::string>& run_target_id);

}  // namespace memory
}  // namespace varnoth
