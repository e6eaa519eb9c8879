#include "drafting/pipeline_drafts.hpp"

#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "drafting/nl_contracts.hpp"
#include "graph_index/evidence_pack.hpp"
#include "graph_index/persistence.hpp"
#include "llm/llm_chat.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/knowledge_base.hpp"
#include "nl2sql/prompt_texts.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>

namespace varnoth::drafting {

namespace {

// Built when a planner call is made, not as a global at start-up.
std::string planner_system_prompt() {
    return "You are a cost-efficient planner for a data pipeline drafter. Given a user goal and a list of candidate "
           "tables/datasets, pick the minimum subset actually needed to fulfill the goal. " +
           std::string(kSingleJsonObjectReply) +
           ": {\"chosen_tables\": [string, \u2026], \"chosen_dataset_ids\": [string, \u2026], \"intent\": string}. "
           "Only reference names from the candidate list \u2014 never invent. If you're unsure, include more rather "
           "than fewer.";
}

constexpr uint32_t kPlannerMaxTokens = 512;

std::string local_targets() {
    return "- local_stub / " + std::string(kinds::kLocalFiles) + ": " + std::string(prompt_texts::kEmbeddedEngineName);
}

std::string schema_text() { return std::string(*nl_contract_schema("pipeline_spec_v2")); }

std::vector<std::string> candidate_lines(const graph_index::EvidencePack& pack) {
    std::vector<std::string> lines;
    for (const auto& n : pack.nodes) {
        if (n.node.node.kind == graph_index::GraphNodeKind::Table)
            lines.push_back("table: " + n.node.label);
        else if (n.node.node.kind == graph_index::GraphNodeKind::CatalogDataset)
            lines.push_back("dataset: " + n.node.label + " (id=" + n.node.node.id + ")");
    }
    return lines;
}

graph_index::EvidencePack evidence_for(const std::string& goal, const PipelineDraftContext& context) {
    graph_index::EvidenceRequest request;
    request.question = goal;
    for (const auto& d : context.datasets)
        request.catalog_hints.push_back({d.dataset_id, d.name, d.layer, d.sink_uri, d.engine_table_binding});
    request.schema_json = context.schema_json;
    for (const auto& t : context.pinned_tables)
        if (!t.empty()) request.pinned_tables.insert(t);
    return graph_index::assemble_evidence_pack(std::move(request));
}

// A lost snapshot costs the evidence viewer one entry; the draft goes on.
void store_snapshot(const KnowledgeBase& kb, const graph_index::EvidencePack& pack) {
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    const auto ns = duration_cast<duration<long double, std::nano>>(now).count();
    const long long snapshot_ns = ns > static_cast<long double>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<long long>(ns);
    const long long ms = duration_cast<milliseconds>(now).count();
    try {
        graph_index::record_evidence_pack_snapshot(kb, "eps_nl_pipeline_" + std::to_string(snapshot_ns),
                                                   "nl_pipeline_draft:" + std::to_string(ms), "nl_pipeline_draft", pack);
    } catch (const std::exception&) {
    }
}

}  // namespace

std::string pipeline_drafter_system_prompt(const std::string& dialect_note) {
    return "You design pipeline DAG specs for Varnoth. " + dialect_note +
           "\n" + std::string(kSingleJsonObjectReply) + " that satisfies this schema:\n" + schema_text() +
           "\n\nStep kinds:\n"
           "- kind=sql: a SQL SELECT/DML statement in the `sql` field. Use this for all data transformations "
           "expressible in SQL.\n"
           "- kind=python: a PySpark snippet in the `python` field \u2014 ONLY for work SQL cannot do (ML inference, "
           "HTTP enrichment, pandas ops). STRICT CONTRACT: (1) upstream step results are pre-registered as Spark "
           "temp views \u2014 read them with `spark.table(\"<step_id>\"); (2) your snippet MUST assign the final "
           "DataFrame to a variable named exactly `result`; (3) never call spark.stop(). Only valid on Spark-based "
           "targets (aws_glue, aws_emr_serverless, gcp_dataproc) \u2014 NEVER emit python nodes when the target is "
           "gcp_bigquery or local.\n"
           "- kind=dq: data-quality assertion. kind=scd: slowly-changing-dimension merge. kind=publish: write to "
           "final destination. kind=noop: placeholder.\n"
           "\n"
           "SQL dialect rules (CRITICAL \u2014 wrong dialect causes runtime errors):\n"
           "- gcp_bigquery: BigQuery Standard SQL. Use backtick quoting for reserved words, DATE_TRUNC(col, DAY), "
           "TIMESTAMP_TRUNC, SAFE_DIVIDE, ARRAY_AGG, etc.\n"
           "- aws_glue / aws_emr_serverless / gcp_dataproc: Spark SQL (HiveQL-compatible). Use backtick quoting, "
           "DATE_TRUNC('day', col), spark_partition_id(), etc.\n" +
           local_targets() +
           " SQL (ANSI SQL subset). No vendor extensions.\n"
           "Match the SQL dialect to the primary run target shown in the grounding. If no target is listed, write "
           "portable ANSI SQL and add a warning node description.\n"
           "\n"
           "Edges connect node ids and define data flow. Prefer 1-5 nodes for typical asks; each node is one "
           "logical step. Always set version=2. Always set dag_limits.max_depth to 32. Ground SQL against the "
           "connected schema \u2014 NEVER invent table or column names. If the grounding is empty, write a template "
           "and note that real table names must be filled in.\n"
           "For each node, add a brief `_rationale` string (1-2 sentences) explaining why this step exists and "
           "what it achieves. This is shown to the user as inline documentation.";
}

std::string pipeline_refiner_system_prompt(const std::string& dialect_note) {
    return "You edit existing Varnoth pipeline DAG specs. " + dialect_note +
           "\nReply ONLY with the complete updated JSON object satisfying this schema:\n" + schema_text() +
           "\n\nEDITING RULES \u2014 critical:\n"
           "1. Make MINIMAL changes to apply the instruction. Preserve all existing steps, edges, ids, SQL, and "
           "metadata unless the instruction explicitly changes them.\n"
           "2. Never remove a step the user did not ask to remove.\n"
           "3. Keep version=2. Keep dag_limits.max_depth=32.\n"
           "4. Update `_rationale` on any node you change to reflect what changed and why.\n"
           "SQL dialect rules:\n"
           "- gcp_bigquery: BigQuery Standard SQL.\n"
           "- aws_glue / aws_emr_serverless / gcp_dataproc: Spark SQL (HiveQL-compatible).\n" +
           local_targets() +
           " SQL (ANSI subset).\n"
           "Match the dialect to the run target shown in the grounding (or the existing spec if no grounding).";
}

std::optional<PipelinePlannerOutput> run_pipeline_planner_stage(const std::string& goal,
                                                                const graph_index::EvidencePack& pack,
                                                                const ModelAccess& model) {
    if (!model.config.planner_model || model.config.planner_model->empty() || pack.nodes.empty()) return std::nullopt;
    const auto lines = candidate_lines(pack);
    if (lines.empty()) return std::nullopt;

    LlmConfig planner = model.config;
    planner.model = *model.config.planner_model;
    LlmChatRequest request;
    request.operation = "pipeline_planner_stage";
    request.system_prompt = planner_system_prompt();
    request.messages = {
        {"user", "Goal:\n" + goal + "\n\nCandidates (only reference these names):\n" + join_texts(lines, "\n")}};
    request.max_tokens = kPlannerMaxTokens;
    request.json_mode = true;
    LlmOutcome outcome = run_llm_chat(model.state, planner, model.kb.get(), request);
    if (!outcome.ok()) return std::nullopt;
    try {
        auto choice = PipelinePlannerOutput::from_json(parse_json_text(strip_code_fence(*outcome.answer), kModelAnswerLimits));
        if (choice.chosen_tables.empty() && choice.chosen_dataset_ids.empty()) return std::nullopt;
        return choice;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

NlArtifact draft_pipeline_from_nl(const ModelAccess& model, const std::string& goal,
                                  const std::optional<PipelineDraftContext>& given) {
    const PipelineDraftContext context = given.value_or(PipelineDraftContext{}).normalize();
    const graph_index::EvidencePack pack = evidence_for(goal, context);
    if (model.kb) store_snapshot(*model.kb, pack);

    std::string schema = pack.pruned_schema_json;
    PipelineDraftContext grounding = context;
    if (auto choice = run_pipeline_planner_stage(goal, pack, model)) {
        std::set<std::string> tables;
        for (const auto& name : choice->chosen_tables) tables.insert(ascii_lower(name));
        schema = narrow_schema_to_planner_choice(schema, tables);
        if (!choice->chosen_dataset_ids.empty()) {
            std::set<std::string> ids(choice->chosen_dataset_ids.begin(), choice->chosen_dataset_ids.end());
            std::erase_if(grounding.datasets, [&](const auto& d) { return !ids.count(d.dataset_id); });
        }
    }
    const std::string ground = render_pipeline_draft_grounding(grounding, schema);
    const std::string prompt =
        ground.empty()
            ? "Goal:\n" + goal + "\n\n(no connected schema \u2014 this will be a template the user fills in after connecting)"
            : "Goal:\n" + goal + "\n\n--- Grounding ---\n" + ground;
    return generate_nl_artifact(prompt, "draft_pipeline_from_nl", "pipeline_spec_v2",
                                pipeline_drafter_system_prompt(context.dialect_note), model);
}

NlArtifact refine_pipeline_from_nl(const ModelAccess& model, const std::string& instruction,
                                   const std::string& spec_json, const std::optional<PipelineDraftContext>& given) {
    const PipelineDraftContext context = given.value_or(PipelineDraftContext{}).normalize();
    const std::string ground = render_pipeline_draft_grounding(context, context.schema_json.value_or(""));
    std::string prompt = "Current pipeline spec:\n" + spec_json + "\n\nInstruction: " + instruction;
    if (!ground.empty()) prompt += "\n\n--- Grounding ---\n" + ground;
    return generate_nl_artifact(prompt, "refine_pipeline_from_nl", "pipeline_spec_v2",
                                pipeline_refiner_system_prompt(context.dialect_note), model);
}

}  // namespace varnoth::drafting
