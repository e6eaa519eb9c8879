// Insight specs: chart options attached to question runs. Readers select the seven columns in
// table order, which is what row_to_insight_spec expects.
#include "memory/knowledge_base.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::memory {
namespace {

// Spliced by the preprocessor, so each statement stays one literal.
#define INSIGHT_SPEC_COLUMNS "insight_spec_id, question_run_id, workspace_id, chart_kind, echarts_option_json, generated_by, created_at_ms"

}  // namespace

void insert_insight_spec(const KnowledgeBase& kb, const InsightSpecRow& row) {
    auto conn = kb.acquire();
    // There is no conflict clause, so a row that breaks a table constraint fails instead of
    // replacing what is stored. The creation time is the caller's value, and the producer is
    // stored as text through insight_producer_text.
    conn->execute("INSERT INTO insight_specs (insight_spec_id, question_run_id, workspace_id, chart_kind, "
                  "echarts_option_json, generated_by, created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  {row.insight_spec_id, row.question_run_id, row.workspace_id, row.chart_kind,
                   row.echarts_option_json, insight_producer_text(row.generated_by), row.created_at_ms});
}

std::optional<InsightSpecRow> get_insight_spec(const KnowledgeBase& kb, const std::string& insight_spec_id) {
    auto conn = kb.acquire();
    // The macro supplies no outer spaces, so the literals on both sides must carry them.
    auto rows = conn->query("SELECT " INSIGHT_SPEC_COLUMNS " FROM insight_specs WHERE insight_spec_id = ?1",
                            {insight_spec_id});
    // An id that matches no row is an ordinary empty result, not an error.
    if (!rows.next()) return std::nullopt;
    return row_to_insight_spec(rows);
}

std::vector<InsightSpecRow> list_insight_specs_for_question_run(const KnowledgeBase& kb,
                                                                const std::string& question_run_id) {
    auto conn = kb.acquire();
    // Newest first by the caller-supplied milliseconds; specs with equal times come in no fixed
    // order.
    auto rows = conn->query("SELECT " INSIGHT_SPEC_COLUMNS
                                " FROM insight_specs WHERE question_run_id = ?1 ORDER BY created_at_ms DESC",
                            {question_run_id});
    std::vector<InsightSpecRow> specs;
    while (rows.next()) specs.push_back(row_to_insight_spec(rows));
    // Empty when the run has no specs or does not exist; the two cases look the same to the
    // caller.
    return specs;
}

}  // namespace varnoth::memory
