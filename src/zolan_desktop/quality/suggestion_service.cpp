#include "quality/suggestion_service.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "memory/dq_suggestion_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "pipeline/rule_template_service.hpp"
#include "nl2sql/sql_validation.hpp"
#include "query_engine/engine.hpp"
#include "quality/accepted_rule.hpp"
#include "quality/profile_reader.hpp"

namespace varnoth::quality {

sql::Dialect active_dialect(const AppState& app) { return sql_dialect_of(app.active_engine->get()); }

std::vector<memory::DqRuleSuggestionRow> suggest_rules_from_profile(const AppState& app, const std::string& dataset_id,
                                                                   const std::string& table_name,
                                                                   const std::optional<std::string>& schema_signature) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    const std::optional<std::string> payload = schema_signature
                                                   ? memory::get_data_profile_for_signature(*kb, *schema_signature)
                                                   : memory::get_stored_data_profile(*kb);
    if (!payload) throw NotReady("no data_profile found; run the profiler first");
    DataProfile profile;
    try {
        profile = read_data_profile(*payload);
    } catch (const Error& e) {
        throw Error(std::string("data_profile JSON could not be parsed: ") + e.what());
    }
    const TableProfile* table = nullptr;
    for (const TableProfile& t : profile.tables)
        if (t.name == table_name) {
            table = &t;
            break;
        }
    if (!table) throw InvalidInput("table `" + table_name + "` not found in the loaded profile");

    std::vector<memory::DqRuleSuggestionRow> rows;
    for (const DqRuleSuggestionDraft& d : suggest_from_table_profile(dataset_id, *table)) {
        memory::DqRuleSuggestionRow in;
        in.id = d.id;
        in.dataset_id = d.dataset_id;
        in.table_name = d.table_name;
        in.column_name = d.column_name;
        in.expectation = d.expectation;
        in.draft_json = compact_json(memory::record_to_json(d));
        in.confidence = d.confidence;
        in.rationale = d.rationale;
        if (auto row = memory::upsert_dq_suggestion(*kb, in)) rows.push_back(std::move(*row));
    }
    return rows;
}

memory::DqRuleRow accept_suggestion(const AppState& app, const std::string& id,
                                    const std::optional<std::string>& rule_id_override,
                                    const std::optional<std::string>& severity_override) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    const auto row = memory::get_dq_suggestion(*kb, id);
    if (!row) throw InvalidInput("suggestion " + id + " not found");
    if (row->status != "pending")
        throw InvalidInput("suggestion " + id + " is already " + row->status + " \u2014 can't accept");
    const auto draft = memory::record_from_json_text<DqRuleSuggestionDraft>(row->draft_json);
    const std::string document = accepted_rule_document(draft, active_dialect(app));
    memory::DqRuleRow rule = pipeline::upsert_dq_rule(*kb, rule_id_override.value_or(draft.id), draft.suggested_name,
                                                      document, severity_override.value_or(draft.suggested_severity));
    memory::mark_dq_suggestion_accepted(*kb, id, rule.rule_id);
    return rule;
}

}  // namespace varnoth::quality
