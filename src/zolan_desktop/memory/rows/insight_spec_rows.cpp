/*
 * Moves insight specs between statements, structs and JSON. The attach arguments are described by
 * a schema table, while a stored spec is read column by column from a statement and written to
 * JSON by hand. On both of those paths the producer passes through the text mapping below, so a
 * stored spec holds the enum and not the raw text.
 */
#include "zolan_desktop/memory/rows/insight_spec_rows.hpp"

#include "common/json_optional.hpp"
#include "zolan_desktop/memory/connection.hpp"

namespace varnoth::memory {

// Cannot fail: "Agent" or an empty text falls through to recommender, so an unknown stored
// producer comes out of to_json as "recommender" and its original text is lost.
InsightProducer insight_producer_from_text(std::string_view text) {
    if (text == "agent") return InsightProducer::agent;
    if (text == "user") return InsightProducer::user;
    return InsightProducer::recommender;
}

std::string_view insight_producer_text(InsightProducer producer) {
    switch (producer) {
        case InsightProducer::agent: return "agent";
        case InsightProducer::user: return "user";
        case InsightProducer::recommender: return "recommender";
    }
    // Reached only by a value outside the three enumerators; it matches the fallback used when
    // parsing.
    return "recommender";
}

const RecordSchema<AttachInsightSpecArgs>& AttachInsightSpecArgs::schema() {
    using R = AttachInsightSpecArgs;
    static const RecordSchema<R> s("AttachInsightSpecArgs", KeyStyle::snake_case,
                                   {
                                       {"question_run_id", &R::question_run_id},
                                       {"workspace_id", &R::workspace_id},
                                       {"chart_kind", &R::chart_kind},
                                       {"echarts_option_json", &R::echarts_option_json},
                                       {"generated_by", &R::generated_by},
                                   });
    return s;
}

Json InsightSpecRow::to_json() const {
    Json out = Json::object();
    out["insight_spec_id"] = insight_spec_id;
    out["question_run_id"] = question_run_id;
    out["workspace_id"] = workspace_id;
    // The key is assigned even when there is no chart kind, so the object keeps the same seven
    // keys for any spec.
    out["chart_kind"] = or_null(chart_kind);
    out["echarts_option_json"] = echarts_option_json;
    out["generated_by"] = insight_producer_text(generated_by);
    out["created_at_ms"] = created_at_ms;
    return out;
}

namespace {

std::string required_text_at(const Statement& row, int index, std::string_view column) {
    auto value = row.optional_text_at(index);
    // Only a missing value is refused; an empty string passes as valid text. The column name is
    // used for the error alone, so it must be kept in step with the index by hand.
    if (!value) throw RowReadError::mismatched_type(column, StorageClass::null, "Text");
    return *value;
}

}  // namespace

InsightSpecRow row_to_insight_spec(const Statement& row) {
    InsightSpecRow spec;
    spec.insight_spec_id = required_text_at(row, 0, "insight_spec_id");
    spec.question_run_id = required_text_at(row, 1, "question_run_id");
    spec.workspace_id = required_text_at(row, 2, "workspace_id");
    spec.chart_kind = row.optional_text_at(3);
    spec.echarts_option_json = required_text_at(row, 4, "echarts_option_json");
    spec.generated_by = insight_producer_from_text(required_text_at(row, 5, "generated_by"));
    // The text read serves purely as a NULL test and its result is dropped; it comes before the
    // integer read so that a NULL timestamp raises an error instead of reaching int64_at.
    if (!row.optional_text_at(6)) throw RowReadError::mismatched_type("created_at_ms", StorageClass::null, "Integer");
    spec.created_at_ms = row.int64_at(6);
    return spec;
}

}  // namespace varnoth::memory
