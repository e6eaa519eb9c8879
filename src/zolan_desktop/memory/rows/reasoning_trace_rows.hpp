// Records of the reasoning-trace tables, as the page reads them.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

// Flat summary of one trace; the steps are held in separate ReasoningIterationRow records.
struct ReasoningTraceRow {
    std::string trace_id;
    std::string request_id;
    std::string question;
    std::string schema_signature;
    std::optional<std::string> final_sql;
    std::string outcome;
    // A number, not a list of the iteration records.
    std::int64_t iterations = 0;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<ReasoningTraceRow>& schema();
};

struct ReasoningIterationRow {
    std::string iteration_id;
    // Same type as ReasoningTraceRow::trace_id, which ties the step to its trace.
    std::string trace_id;
    std::int64_t iteration = 0;
    std::string phase;
    std::optional<std::string> sql;
    std::optional<std::string> validator_code;
    std::optional<std::string> validator_hint;
    std::optional<std::string> critic_verdict;
    // One text despite the plural name; having no value is distinct from an empty string.
    std::optional<std::string> critic_reasons;
    std::optional<std::string> repair_class;
    std::optional<std::string> repair_prompt;
    std::string created_at;

    static const RecordSchema<ReasoningIterationRow>& schema();
};

}  // namespace varnoth::memory
