#include "drafting/transform_proposals.hpp"

#include "app/app_state.hpp"
#include "catalog/identifiers.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "drafting/nl_artifact.hpp"
#include "drafting/pipeline_context.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/knowledge_base.hpp"
#include "nl2sql/prompt_texts.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::drafting {

namespace {

constexpr uint32_t kTransformMaxTokens = 2048;

std::string ansi_label() { return "ANSI SQL (" + std::string(prompt_texts::kEmbeddedEngineName) + ")"; }

std::string dialect_for(const std::string& kind) {
    const std::string_view sql = target_dialect(kind).sql;
    return sql == kAnsiSql ? ansi_label() : std::string(sql);
}

void check_ids(const TransformRequest& request) {
    if (request.source_dataset_ids.empty())
        throw InvalidInput("propose_transforms: at least one source_dataset_id required");
    if (text::trim(request.target_dataset_id).empty())
        throw InvalidInput("propose_transforms: target_dataset_id required");
    for (const auto& id : request.source_dataset_ids) {
        try {
            catalog::DatasetId checked(id);
        } catch (const catalog::PrimitiveError& e) {
            throw InvalidInput("invalid source_dataset_id `" + id + "`: " + e.what());
        }
    }
    try {
        catalog::DatasetId checked(request.target_dataset_id);
    } catch (const catalog::PrimitiveError& e) {
        throw InvalidInput("invalid target_dataset_id `" + request.target_dataset_id + "`: " + e.what());
    }
}

bool non_empty_text(const Json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() && !it->get<std::string>().empty();
}

Json candidates_of(const Json& reply) {
    if (reply.is_array()) return reply;
    if (!reply.is_object()) return Json::array();
    for (const char* key : {"proposals", "transforms"})
        if (auto it = reply.find(key); it != reply.end()) return it->is_array() ? *it : Json::array();
    // JSON-mode providers answer an object: accept one whose single member is the list.
    if (reply.size() == 1 && reply.begin()->is_array()) return *reply.begin();
    return Json::array();
}

}  // namespace

Json filter_transform_proposals(const Json& reply) {
    Json kept = Json::array();
    for (const Json& candidate : candidates_of(reply)) {
        if (!candidate.is_object()) continue;
        auto node = candidate.find("node");
        if (node == candidate.end() || !node->is_object() || !non_empty_text(*node, "id") || !non_empty_text(*node, "kind"))
            continue;
        auto rationale = candidate.find("rationale");
        auto confidence = candidate.find("confidence");
        std::string level = "med";
        if (confidence != candidate.end() && confidence->is_string()) {
            const std::string c = confidence->get<std::string>();
            if (c == "high" || c == "med" || c == "low") level = c;
        }
        Json proposal = Json::object();
        proposal["node"] = *node;
        proposal["rationale"] =
            rationale != candidate.end() && rationale->is_string() ? rationale->get<std::string>() : std::string();
        proposal["confidence"] = level;
        kept.push_back(std::move(proposal));
    }
    return kept;
}

Json read_transform_reply(std::string_view reply) {
    const std::string text = strip_code_fence(reply);
    try {
        return parse_json_text(text, kModelAnswerLimits);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput("LLM did not return JSON: " + std::string(e.what()) +
                           "\nfirst 200 chars: " + text::first_chars(text, 200));
    }
}

std::string transform_system_prompt(const std::string& dialect) {
    return "You propose transform steps that bridge source datasets to a target dataset in a Varnoth pipeline.\n"
           "Given source schemas (ODCS contracts) and a target schema (ODCS contract), return a JSON array of "
           "transform proposals.\n"
           "\n"
           "Each proposal is an object: { \"node\": <PipelineDagNode>, \"rationale\": <string>, \"confidence\": "
           "\"high\"|\"med\"|\"low\" }\n"
           "\n"
           "PipelineDagNode required shape:\n"
           "- id: short unique slug (snake_case, letters/digits/underscore, e.g. \"cast_timestamps\")\n"
           "- kind: one of \"sql\", \"transform\", \"dq\", \"scd\"\n"
           "- _rationale: 1 sentence inline doc\n"
           "- For kind=sql: include `sql` with a " +
           dialect +
           " SELECT. Source datasets are pre-registered as views under their dataset_id \u2014 reference them as the "
           "table name (e.g. `FROM ds_orders`).\n"
           "- For kind=dq: include `sql` with a boolean assertion query (returns 0 rows on success).\n"
           "- For kind=scd: include `scd_template_id` (use \"scd2_standard\" as default).\n"
           "\n"
           "Guidelines:\n"
           "- Propose 1\u20135 transforms. Order them: clean \u2192 shape \u2192 quality check.\n"
           "- Look for: missing required target columns, type mismatches, null-allowed \u2192 not-null (filter), "
           "timezone normalisation, dedup keys, common casting.\n"
           "- NEVER invent column names \u2014 only reference columns that appear in the source or target contracts "
           "above.\n"
           "- If the source and target schemas are identical or trivially compatible, return [].\n"
           "- Reply with ONLY a JSON array. No prose, no markdown fences.";
}

Json propose_transforms(const AppState& app, LlmState& llm, const TransformRequest& request) {
    check_ids(request);
    const ModelAccess model = ModelAccess::from(app, llm);
    if (!model.kb) throw NotReady("knowledge base not initialized");

    const std::string kind = request.run_target_kind.value_or(std::string(kinds::kLocalFiles));
    const std::string dialect = request.run_target_kind ? dialect_for(*request.run_target_kind) : ansi_label();
    const std::string target_block = build_dataset_ground_block(*model.kb, request.target_dataset_id);
    std::vector<std::string> source_blocks;
    for (const auto& id : request.source_dataset_ids) source_blocks.push_back(build_dataset_ground_block(*model.kb, id));

    std::string message;
    if (request.user_hint) {
        const std::string_view hint = text::trim(*request.user_hint);
        if (!hint.empty()) message += "User hint: " + std::string(hint) + "\n\n";
    }
    message += "Run target: " + kind + " (SQL dialect: " + dialect + ")\n\nTarget dataset:\n" + target_block +
               "\n\nSource datasets:\n";
    for (const auto& block : source_blocks) message += block + "\n\n";

    return filter_transform_proposals(read_transform_reply(ask_model_for_json(
        model, "propose_transforms", transform_system_prompt(dialect), {{"user", message}}, kTransformMaxTokens)));
}

}  // namespace varnoth::drafting
