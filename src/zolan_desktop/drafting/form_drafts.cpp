/*
 * Turns a drafting form's intent and context record into a system prompt and a user prompt, then
 * hands both to the shared drafting call. The `from_json` decoders fill the context, the prompt
 * functions put the rules and the contract's schema in the system text and the form's facts in the
 * user text, and the `draft_*` functions send the pair through `generate_nl_artifact`. Each form
 * names its contract id twice, once for the prompt and once for the call. The two must match, or
 * the model would be shown one schema and judged by another. No state is kept between calls.
 */
#include "drafting/form_drafts.hpp"

#include "drafting/nl_contracts.hpp"
#include "drafting/pipeline_context.hpp"
#include "memory/request_fields.hpp"

namespace varnoth::drafting {

namespace {

// The placeholder keeps the prompt's column line readable when the form knows no columns: an empty
// list in a wrangle draft gives "Columns: (unknown)", while id and name give "Columns: id, name".
std::string joined(const std::vector<std::string>& items, const std::string& when_empty) {
    return items.empty() ? when_empty : join_texts(items, ", ");
}

// The reply rule with the contract's schema text.
std::string reply_schema_rule(std::string_view contract_id) {
    // The shared sentence has no final stop because the schema clause continues it.
    std::string rule(kSingleJsonObjectReply);
    rule += " satisfying this schema:\n";
    // Dereferenced without a check, so `contract_id` must be one that `nl_contract_schema` knows.
    // The callers here pass fixed ids; a new form needs its contract registered first.
    rule += *nl_contract_schema(contract_id);
    return rule;
}

}  // namespace

WrangleDraftContext WrangleDraftContext::from_json(const Json& value) {
    // Braced initialisers run left to right, so the dataset id is read before the columns and its
    // failure is the one reported when both are bad.
    return {request_text(value, "dataset_id"), request_text_list(value, "columns")};
}

DqRuleDraftContext DqRuleDraftContext::from_json(const Json& value) {
    DqRuleDraftContext c;
    // The table is the one optional field here; when it is empty, the prompt says "(unspecified)".
    c.table = request_optional_text(value, "table");
    c.columns = request_text_list(value, "columns");
    c.dialect_note = request_text(value, "dialect_note");
    return c;
}

MappingDraftContext MappingDraftContext::from_json(const Json& value) {
    // Fields are read one by one, so the first bad key in this order is the one the caller hears
    // about.
    MappingDraftContext c;
    c.source_dataset_id = request_text(value, "source_dataset_id");
    c.target_dataset_id = request_text(value, "target_dataset_id");
    c.source_layer = request_text(value, "source_layer");
    c.target_layer = request_text(value, "target_layer");
    c.source_columns = request_text_list(value, "source_columns");
    c.target_columns = request_text_list(value, "target_columns");
    return c;
}

DraftPrompts wrangle_patch_prompts(const std::string& intent, const WrangleDraftContext& context) {
    // The first element is the system text and the second the user text. The column rule only
    // steers the model: the reply is later judged by the contract schema, which is not given this
    // column list.
    return {"You design wrangle patches (cleanup actions on a dataset) for Varnoth. " +
                reply_schema_rule("wrangle_patch_v1") +
                "\n\nUse `casts` for type changes (`{column, to_type}`). Use `reshapes` with op=rename / drop / "
                "fill_nulls (rename needs new_name; fill_nulls needs fill_value). You may include both `casts` and "
                "`reshapes`. Reference only columns from the supplied list.",
            "Intent:\n" + intent + "\n\nDataset: " + context.dataset_id + "\nColumns: " +
                joined(context.columns, "(unknown)")};
}

DraftPrompts dq_rule_prompts(const std::string& intent, const std::optional<DqRuleDraftContext>& context) {
    // A default record stands in for an absent context, so the text below needs no second branch;
    // its missing table and columns then show as placeholders.
    const DqRuleDraftContext c = context.value_or(DqRuleDraftContext{});
    return {"You design data-quality rules for Varnoth. " + c.dialect_note +
                "\n" + reply_schema_rule("dq_rule_v1") +
                "\n\nPick the simplest expectation that matches the user intent. Use one of: not_null, unique, "
                "row_count_min, row_count_max, accepted_values, between, regex, freshness, sql. Set scope to a "
                "pipeline id, dataset id, tag, or 'global'. Set severity_default to 'block' only when the user "
                "explicitly says it should fail the run; default to 'warn'. Set name_suggestion to a short human "
                "label.",
            "Intent:\n" + intent + "\n\nTable: " + c.table.value_or("(unspecified)") + "\nColumns: " +
                joined(c.columns, "(unknown)")};
}

DraftPrompts mapping_prompts(const std::string& intent, const MappingDraftContext& context) {
    // The ids and layers stand in the user text exactly as the form sent them, because the system
    // text tells the model to copy them verbatim.
    return {"You design source-to-target mapping specs for Varnoth. " + reply_schema_rule("mapping_spec_v1") +
                "\n\nUse op values: cast, rename, drop, fill_nulls, derive_sql. For derive_sql, set expression_sql "
                "to a single SQL expression (no SELECT, no FROM). Set merge.strategy to one of: append, upsert, "
                "scd2 \u2014 pick append unless the user describes a key or history. Always set version=1. Use the "
                "provided source/target dataset ids and layers verbatim.",
            "Intent:\n" + intent + "\n\nSource: " + context.source_dataset_id + " (layer=" + context.source_layer +
                ")\nSource columns: " + joined(context.source_columns, "") + "\nTarget: " +
                context.target_dataset_id + " (layer=" + context.target_layer +
                ")\nTarget columns: " + joined(context.target_columns, "")};
}

NlArtifact draft_wrangle_patch_from_nl(const ModelAccess& model, const std::string& intent,
                                       const WrangleDraftContext& context) {
    auto p = wrangle_patch_prompts(intent, context);
    // The user text goes first and the system text fourth. Both are strings, so swapping them
    // would still compile.
    return generate_nl_artifact(p.user, "draft_wrangle_patch_from_nl", "wrangle_patch_v1", p.system, model);
}

NlArtifact draft_dq_rule_from_nl(const ModelAccess& model, const std::string& intent,
                                 const std::optional<DqRuleDraftContext>& context) {
    auto p = dq_rule_prompts(intent, context);
    return generate_nl_artifact(p.user, "draft_dq_rule_from_nl", "dq_rule_v1", p.system, model);
}

NlArtifact draft_mapping_from_nl(const ModelAccess& model, const std::string& intent,
                                 const MappingDraftContext& context) {
    auto p = mapping_prompts(intent, context);
    return generate_nl_artifact(p.user, "draft_mapping_from_nl", "mapping_spec_v1", p.system, model);
}

}  // namespace varnoth::drafting
