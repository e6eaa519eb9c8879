// Records of the durable trace of query-execution jobs: the audit row of each job and the log
// of its steps. Both are written as JSON with snake_case keys.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

struct QueryJobAuditRow {
    std::string job_id;
    std::string status;
    std::string sql_preview;
    std::int64_t created_at_ms = 0;
    std::optional<std::int64_t> started_at_ms;
    std::optional<std::int64_t> finished_at_ms;
    std::optional<std::int64_t> queue_wait_ms;
    std::optional<std::int64_t> execution_ms;
    std::optional<std::int64_t> total_duration_ms;
    std::optional<std::string> error;
    std::string updated_at;

    static const RecordSchema<QueryJobAuditRow>& schema();
};

struct QueryJobCheckpointRow {
    std::int64_t id = 0;
    std::string job_id;
    std::string checkpoint_name;
    std::string status;
    std::optional<std::string> detail_json;
    std::string created_at;

    static const RecordSchema<QueryJobCheckpointRow>& schema();
};

}  // namespace varnoth::memory
