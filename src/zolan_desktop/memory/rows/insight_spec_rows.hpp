// Records of the insight specs: the arguments of an attach and one stored spec. The stored spec
// is read by position (the seven columns in table order), so every query that reads it selects
// exactly those.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::memory {

class Statement;

// Who produced a chart spec. Texts map by exact comparison; anything else is the recommender.
enum class InsightProducer { agent, user, recommender };
InsightProducer insight_producer_from_text(std::string_view text);
std::string_view insight_producer_text(InsightProducer producer);

// The argument object of attach_insight_spec; snake_case keys, unknown keys ignored.
struct AttachInsightSpecArgs {
    std::string question_run_id;
    std::string workspace_id;
    std::optional<std::string> chart_kind;
    std::string echarts_option_json;  // JSON text, checked before it is stored
    std::optional<std::string> generated_by;

    static const RecordSchema<AttachInsightSpecArgs>& schema();
    static AttachInsightSpecArgs from_json(const Json& value) { return record_from_json<AttachInsightSpecArgs>(value); }
};

struct InsightSpecRow {
    std::string insight_spec_id;
    std::string question_run_id;
    std::string workspace_id;
    std::optional<std::string> chart_kind;
    std::string echarts_option_json;  // the stored text, written as a string
    InsightProducer generated_by = InsightProducer::recommender;
    std::int64_t created_at_ms = 0;

    Json to_json() const;
};

// Reads insight_spec_id, question_run_id, workspace_id, chart_kind, echarts_option_json,
// generated_by, created_at_ms by position. A NULL where a value is required is a RowReadError.
InsightSpecRow row_to_insight_spec(const Statement& row);

}  // namespace varnoth::memory
