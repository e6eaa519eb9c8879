// Data contracts: ODCS semantic contracts (store, list, export, diff, versions, consumption gate,
// rule bindings) and the legacy column-expectation contracts.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "contracts/contract_service.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/data_contract_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/semantic_contract_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

using Text = std::string;

// Registers the contract commands in three groups: semantic contracts, their rule bindings and the
// older column contracts. Handlers turn arguments into strings, a row or a signals struct and then
// call either the memory stores, for plain reads, deletes and bindings, or the contracts service,
// where a document must be prepared, compared, versioned or judged. Semantic contracts are stored
// in two steps, prepare and then store, so the row that is saved is the one preparation returned.
// Both kinds live in the knowledge base but go through separate store functions.
void register_semantic_contract_commands(CommandRegistry& registry) {
    registry.add("semantic_contract_upsert", [](const CommandContext& ctx, const Args& args) -> Json {
        contracts::ContractUpsert input;
        input.odcs_json = args.required<Text>("odcsJson");
        // Leaving the flag out is the strict choice: it counts as true, and only an explicit false
        // lifts the requirement.
        input.require_varnoth_ext = args.optional<bool>("requireVarnothExt").value_or(true);
        input.created_by = args.optional<Text>("createdBy");
        input.dataset_id = args.optional<Text>("datasetId");
        const auto row = contracts::prepare_semantic_contract(input);  // a bad document never needs the store
        // Takes the prepared row, not the raw input, so nothing can be stored here without having
        // passed through preparation.
        return memory::record_to_json(contracts::store_semantic_contract(*knowledge_base(ctx), row));
    });
    registry.add("semantic_contract_list", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto dataset = args.optional<Text>("datasetId");
        const std::int64_t limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::semantic_contract_list(*knowledge_base(ctx), dataset, limit));
    });
    registry.add("semantic_contract_get", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("id");
        return row_or_null(memory::semantic_contract_get(*knowledge_base(ctx), id));
    });
    registry.add("semantic_contract_delete", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("id");
        return memory::semantic_contract_delete(*knowledge_base(ctx), id);
    });
    registry.add("semantic_contract_export_odcs", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("id");
        return contracts::export_odcs(*knowledge_base(ctx), id);
    });
    registry.add("semantic_contract_diff", [](const CommandContext& ctx, const Args& args) -> Json {
        // Declarators are evaluated left to right, so aId is read before bId and is the one
        // reported if both are missing. The same order is kept in the diff call.
        const Text a = args.required<Text>("aId"), b = args.required<Text>("bId");
        return contracts::diff_stored_contracts(*knowledge_base(ctx), a, b).to_json();
    });
    registry.add("semantic_contract_bump_version", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("id"), kind = args.required<Text>("kind");
        // Called only for its refusal; the parsed value is dropped and the original text goes to
        // the bump. Removing this line would let an unknown kind get as far as the knowledge base
        // lookup.
        contracts::parse_bump_kind(kind);  // refused before the knowledge base is looked up
        return contracts::bump_contract_version(*knowledge_base(ctx), id, kind);
    });
    registry.add("semantic_contract_evaluate_consumption", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("contractId");
        // Each signal stays optional, so not measured differs from a measured zero. A rowCount of
        // 0 is passed as 0, and an omitted one as empty; giving these defaults would blur that for
        // the evaluation.
        contracts::ConsumptionSignals signals;
        signals.quality_pass_ratio = args.optional<double>("qualityPassRatio");
        signals.freshness_age_minutes = args.optional<std::int64_t>("freshnessAgeMinutes");
        signals.has_provenance = args.optional<bool>("hasProvenance");
        signals.row_count = args.optional<std::int64_t>("rowCount");
        return contracts::evaluate_stored_consumption(*knowledge_base(ctx), id, signals);
    });
}

// A binding is named by the pair of contract id and rule id. Both are strings, so their order in
// the calls matters. Lookups run either way: from a contract to a list of bindings, or from a rule
// to at most one.
void register_binding_commands(CommandRegistry& registry) {
    registry.add("semantic_contract_bind_rule", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text contract = args.required<Text>("contractId"), rule = args.required<Text>("ruleId");
        return memory::record_to_json(memory::semantic_contract_bind_rule(*knowledge_base(ctx), contract, rule));
    });
    registry.add("semantic_contract_unbind_rule", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text contract = args.required<Text>("contractId"), rule = args.required<Text>("ruleId");
        return memory::semantic_contract_unbind_rule(*knowledge_base(ctx), contract, rule);
    });
    registry.add("semantic_contract_list_bindings", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text contract = args.required<Text>("contractId");
        return records(memory::semantic_contract_list_bindings(*knowledge_base(ctx), contract));
    });
    registry.add("semantic_contract_get_binding_for_rule", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text rule = args.required<Text>("ruleId");
        return row_or_null(memory::semantic_contract_get_binding_for_rule(*knowledge_base(ctx), rule));
    });
}

// These commands build or fetch a flat row and, apart from validation, go straight to the data
// contract store without a preparing step.
void register_legacy_contract_commands(CommandRegistry& registry) {
    registry.add("upsert_data_contract", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::DataContractRow row;
        row.contract_id = args.required<Text>("contractId");
        row.dataset_id = args.required<Text>("datasetId");
        row.name = args.required<Text>("name");
        row.owner = args.optional<Text>("owner");
        // Omitted JSON lists become an empty array, so the row holds text that parses. Only
        // absence triggers this: an empty string sent by the caller is kept. An update that leaves
        // the field out sends "[]", not the earlier value.
        row.column_expectations_json = args.optional<Text>("columnExpectationsJson").value_or("[]");
        row.quality_thresholds_json = args.optional<Text>("qualityThresholdsJson").value_or("[]");
        // Copied over as an optional with no default, so a contract without a freshness limit is
        // not mistaken for one with a limit of 0 minutes.
        row.freshness_sla_minutes = args.optional<std::int64_t>("freshnessSlaMinutes");
        // Applies to updates as well: leaving status out sends "active" whatever the contract's
        // status was before, so callers changing another field should send the status too.
        row.status = args.optional<Text>("status").value_or("active");
        return memory::record_to_json(memory::upsert_data_contract(*knowledge_base(ctx), row));
    });
    registry.add("get_data_contract", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("contractId");
        return row_or_null(memory::get_data_contract(*knowledge_base(ctx), id));
    });
    registry.add("list_data_contracts", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto dataset = args.optional<Text>("datasetId");
        return records(memory::list_data_contracts(*knowledge_base(ctx), dataset));
    });
    registry.add("delete_data_contract", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("contractId");
        memory::delete_data_contract(*knowledge_base(ctx), id);
        // Answers null where the semantic contract delete returns the store's own result, so
        // callers cannot treat the two deletes alike.
        return nullptr;
    });
    registry.add("validate_data_contract", [](const CommandContext& ctx, const Args& args) -> Json {
        // The schema to check against comes from the caller as JSON text; only the contract is
        // looked up by id.
        const Text id = args.required<Text>("contractId"), schema = args.required<Text>("schemaJson");
        return contracts::validate_data_contract(*knowledge_base(ctx), id, schema).to_json();
    });
}

}  // namespace

// Entry point for the file; a group left out of these calls would leave its commands unregistered.
void register_contracts_commands(CommandRegistry& registry) {
    register_semantic_contract_commands(registry);
    register_binding_commands(registry);
    register_legacy_contract_commands(registry);
}

}  // namespace varnoth
