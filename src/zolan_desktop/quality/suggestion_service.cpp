/*
 * Takes rule suggestions through the knowledge base in two steps. suggest_rules_from_profile loads
 * a stored profile, picks one table and stores the drafts drawn from it; accept_suggestion later
 * reads one such row by id, rebuilds the draft from its JSON and writes the rule. The draft JSON
 * is what links the two steps. The active engine matters only at acceptance, when its dialect goes
 * into the rule document.
 */
#include "quality/suggestion_service.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "memory/connection.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/dq_suggestion_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "pipeline/dq_rules.hpp"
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
    // A given signature must have its own profile: when it has none the call ends in NotReady
    // rather than falling back to the other lookup.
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
            // Points into `profile`, which must stay alive and unchanged until the drafts are
            // made.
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
        // Keeps the whole draft, because accept_suggestion takes the rule's name, default id and
        // default severity from here, not from the row's columns.
        in.draft_json = compact_json(memory::record_to_json(d));
        in.confidence = d.confidence;
        in.rationale = d.rationale;
        // A draft for which the store returns no row is left out, so the result can be shorter
        // than the list of drafts.
        if (auto row = memory::upsert_dq_suggestion(*kb, in)) rows.push_back(std::move(*row));
    }
    return rows;
}

memory::DqRuleRow accept_suggestion(const AppState& app, const std::string& id,
                                    const std::optional<std::string>& rule_id_override,
                                    const std::optional<std::string>& severity_override) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    const sql::Dialect dialect = active_dialect(app);
    // The suggestion is read, its rule stored and the suggestion marked in one transaction: of two
    // windows deciding it at once, the second finds it decided, and a rule the store refuses
    // leaves it pending.
    auto conn = kb->acquire();
    // Declared after `conn`, so it is destroyed first, while the connection is still held.
    memory::Transaction tx(*conn);
    const auto row = memory::get_dq_suggestion(*conn, id);
    if (!row) throw InvalidInput("suggestion " + id + " not found");
    if (row->status != "pending")
        throw InvalidInput("suggestion " + id + " is already " + row->status + " \u2014 can't accept");
    const auto draft = memory::record_from_json_text<DqRuleSuggestionDraft>(row->draft_json);
    const std::string document = accepted_rule_document(draft, dialect);
    // An override counts as given even when it is an empty string; only an absent one falls back
    // to the draft's value.
    memory::DqRuleRow rule =
        memory::upsert_dq_rule(*conn, rule_id_override.value_or(draft.id), draft.suggested_name,
                               pipeline::normalize_dq_rule_payload(document),
                               severity_override.value_or(draft.suggested_severity));
    // Records the id the store returned with the rule, so the suggestion points at the rule as
    // stored.
    memory::mark_dq_suggestion_accepted(*conn, id, rule.rule_id);
    tx.commit();
    return rule;
}

}  // namespace varnoth::quality
