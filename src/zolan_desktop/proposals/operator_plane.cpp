/*
 * Opens operator sessions, fills them with generated proposals and renders both as JSON. A refresh
 * builds all drafts in memory from the catalog, hands them to the store as the new pending set,
 * then reads the session's list back. Payload and evidence travel as compact JSON text and are
 * parsed again only when the schema for an agent run is built.
 */
#include "proposals/operator_plane.hpp"

#include "common/json_describe.hpp"
#include "memory/catalog_store.hpp"
#include "memory/operator_plane_store.hpp"
#include "proposals/sources.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::proposals {
namespace {

// The text as one JSON value, or as a string when it is not exactly one value.
Json embedded(const std::string& text) {
    // Only a syntax error falls back to a string; other exceptions pass through. A stored
    // {"maxRows":5} becomes an object, while the plain text max 5 rows becomes a JSON string.
    // Constraints need this because a session is created without parsing them.
    try {
        return parse_json_text(text);
    } catch (const JsonSyntaxError&) {
        return text;
    }
}

// Invalid UTF-8 is replaced instead of making dump throw, so one badly encoded dataset name cannot
// stop a whole refresh.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The payload is taken by value, so the note is added to this stub's own copy. It has to be an
// object, because assigning by key to an array throws.
memory::OperatorProposalDraft phase_stub(const char* kind, const char* title, Json payload, const char* notes) {
    payload["notes"] = notes;
    return {kind, title, compact(payload), compact(Json::array({{{"type", "control_plane_stub"}, {"kind", kind}}}))};
}

std::vector<memory::OperatorProposalDraft> proposal_drafts(const KnowledgeBase& kb, bool include_phase_stubs) {
    std::vector<memory::OperatorProposalDraft> drafts;
    const auto datasets = memory::list_catalog_datasets(kb, std::nullopt, 200);
    for (const memory::CatalogDatasetRow& d : datasets) {
        // The payload says what to do with the dataset, while the evidence below names the catalog
        // row the suggestion rests on.
        const Json payload = {
            {"action", "suggest_profile_job"}, {"datasetId", d.dataset_id}, {"name", d.name}, {"layer", d.layer}};
        const Json evidence = Json::array(
            {{{"type", "catalog_dataset"}, {"datasetId", d.dataset_id}, {"name", d.name}, {"layer", d.layer}}});
        drafts.push_back({"profile", "Profile dataset metadata: " + d.name, compact(payload), compact(evidence)});
    }
    // An empty catalog still gives one draft, a hint with no evidence. With stubs the list
    // therefore holds 5 drafts for an empty catalog and 7 for three datasets.
    if (datasets.empty())
        drafts.push_back({"profile", "Register datasets in Connect", compact({{"hint", "no_catalog_rows"}}), "[]"});
    if (!include_phase_stubs) return drafts;
    drafts.push_back(phase_stub("dag_stub", "Pipeline topology proposal (stub)",
                                {{"nodes", Json::array()}, {"edges", Json::array()}},
                                "Acyclic DAG validation will run server-side before apply."));
    drafts.push_back(phase_stub("dq_stub", "Data quality rule pack (stub)", {{"rules", Json::array()}},
                                "DQ JSON will align with existing upsert_dq_rule contracts."));
    drafts.push_back(phase_stub("semantic_stub", "Semantic binding proposal (stub)", {{"bindings", Json::array()}},
                                "Metric bindings reference semantic artifacts, not raw SQL."));
    drafts.push_back(phase_stub("finops_stub", "FinOps dry-run memo (stub)", {{"estimatedCostUsd", nullptr}},
                                "Cost proxy uses run-target metadata when configured."));
    return drafts;
}

}  // namespace

std::string new_session_id() { return "ops_" + random_hex128(); }

// The optional fields are resolved before the store is called, so it receives plain values. The
// constraints text is passed on as given.
memory::OperatorPlaneSessionRow create_operator_plane_session(const KnowledgeBase& kb, const SessionRequest& r) {
    return memory::create_operator_plane_session(
        kb, {new_session_id(), r.intent_text, r.constraints_json.value_or("{}"), r.schema_signature.value_or(""),
             r.require_approval.value_or(true)});
}

// The constraints stay a text here, unlike in the schema below, so a reader of this JSON has to
// parse them separately.
Json session_json(const memory::OperatorPlaneSessionRow& s) {
    return Json{{"sessionId", s.session_id},
                {"intentText", s.intent_text},
                {"constraintsJson", s.constraints_json},
                {"schemaSignature", s.schema_signature},
                {"requireApproval", s.require_approval},
                {"createdAt", s.created_at},
                {"updatedAt", s.updated_at}};
}

// Embedding keeps stored JSON from being encoded twice: evidence stored as [] appears as an empty
// array, not as the string "[]".
std::string build_operator_schema_json(const memory::OperatorPlaneSessionRow& session,
                                       const memory::OperatorPlaneProposalRow& proposal) {
    const Json schema = {{"operator_session",
                          {{"session_id", session.session_id},
                           {"schema_signature", session.schema_signature},
                           {"require_approval", session.require_approval}}},
                         {"proposal",
                          {{"proposal_id", proposal.id},
                           {"kind", proposal.kind},
                           {"title", proposal.title},
                           {"payload", embedded(proposal.payload_json)},
                           {"evidence", embedded(proposal.evidence_json)}}},
                         {"constraints", embedded(session.constraints_json)}};
    return compact(schema);
}

std::vector<memory::OperatorPlaneProposalRow> refresh_operator_plane_proposals(const KnowledgeBase& kb,
                                                                                const std::string& session_id,
                                                                                bool include_phase_stubs) {
    // The whole pending set is replaced, so a refresh without stubs also removes pending stubs
    // left by an earlier one.
    memory::replace_pending_operator_plane_proposals(kb, session_id, proposal_drafts(kb, include_phase_stubs));
    return memory::list_operator_plane_proposals(kb, session_id);
}

}  // namespace varnoth::proposals
