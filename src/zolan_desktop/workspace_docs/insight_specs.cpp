#include "workspace_docs/insight_specs.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/time.hpp"
#include "memory/workspace_docs_store.hpp"
#include "workspace_docs/uuid_v4.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

std::string attach_insight_spec(const KnowledgeBase& kb, const memory::AttachInsightSpecArgs& args) {
    try {
        [[maybe_unused]] const Json parsed = parse_json_text(args.echarts_option_json);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string("echarts_option_json must be valid JSON: ") + e.what());
    }
    memory::InsightSpecRow row;
    row.insight_spec_id = "ins_" + uuid_v4_simple();
    row.question_run_id = args.question_run_id;
    row.workspace_id = args.workspace_id;
    row.chart_kind = args.chart_kind;
    row.echarts_option_json = args.echarts_option_json;
    row.generated_by = memory::insight_producer_from_text(args.generated_by.value_or(""));
    row.created_at_ms = time::now_unix_ms();
    memory::insert_insight_spec(kb, row);
    return row.insight_spec_id;
}

}  // namespace varnoth
