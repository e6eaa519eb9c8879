// Pipeline specs: save, list, delete, validate and compile previews; data-quality rules and their
// run reports; dry-run reports, the dry-run policy, temporary writes and their cleanup;
// schema-change review; SCD templates; column mapping against a contract.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/dry_run_policy_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/scd_template_store.hpp"
#include "memory/schema_change_store.hpp"
#include "pipeline/contract_mapping.hpp"
#include "pipeline/dry_run_report.hpp"
#include "pipeline/rule_template_service.hpp"
#include "pipeline/schema_change_review.hpp"
#include "pipeline/spec_store_service.hpp"
#include "pipeline/temp_writes.hpp"
#include "proposals/local_role.hpp"
#include "quality/accepted_rule.hpp"
#include "quality/suggestion_service.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

using Text = std::string;

// Registers six groups of pipeline commands that share the argument readers and knowledge base
// helpers of this namespace. Handlers read their arguments first and open the knowledge base
// afterwards, so a bad argument is reported ahead of a database that is not ready. Saving a spec,
// rule or template goes through the pipeline layer, whereas listing and deleting them goes
// straight to the memory stores. The mapping commands call knowledge_base without the database
// message used by the other groups.
KnowledgeBaseRef database(const CommandContext& ctx) { return knowledge_base(ctx, kDatabaseNotReady); }

// The knowledge base when one is open; validation runs without it.
KnowledgeBaseRef open_database(const CommandContext& ctx) {
    // The order of the tests matters: ctx.app and then its holder are checked before either is
    // followed. A null result is a valid answer here, unlike with database above.
    return ctx.app && ctx.app->knowledge_base ? ctx.app->knowledge_base->get() : nullptr;
}

// One of two spellings of an optional text member of an argument object.
std::optional<Text> either_key(const Json& object, const char* camel, const char* snake, const Args& args) {
    // The camelCase spelling is tried first and wins when both are set. A null counts as absent,
    // so {"specJson": null, "spec_json": "x"} gives "x".
    for (const char* key : {camel, snake}) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) continue;
        // A wrong type is an error and not a reason to try the other spelling: {"specJson": 5,
        // "spec_json": "x"} fails. An empty string is a value and is returned as such.
        if (!it->is_string()) args.fail("args", std::string("invalid type for ") + key + ", expected a string");
        return it->get<Text>();
    }
    return std::nullopt;
}

// The pipeline specs: upsert, list and delete need the knowledge base, and so do the DAG check and
// the compile preview. Only validate_pipeline_spec can answer without it.
void register_spec_commands(CommandRegistry& registry) {
    registry.add("upsert_pipeline_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("pipelineId"), name = args.required<Text>("name");
        const Text spec = args.required<Text>("specJson");
        const auto owner = args.optional<Text>("owner");
        // How to treat an existing entry is read from the arguments by the shared save_mode, as
        // for the quality rules below; SCD templates are saved without a mode.
        const auto mode = save_mode(args);
        return memory::record_to_json(pipeline::upsert_pipeline_spec(*database(ctx), id, name, spec, owner, mode));
    });
    registry.add("list_pipeline_specs", [](const CommandContext& ctx, const Args& args) -> Json {
        // 200 applies only when no limit is sent. A given limit, zero and negative ones included,
        // reaches the store unchanged.
        const std::int64_t limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_pipeline_specs(*database(ctx), limit));
    });
    registry.add("delete_pipeline_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("pipelineId");
        return memory::delete_pipeline_spec(*database(ctx), id);
    });
    registry.add("validate_pipeline_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text spec = args.required<Text>("specJson");
        const bool strict = args.optional<bool>("strict").value_or(false);
        // Passes a raw pointer that may be null. The temporary reference behind it lives until the
        // whole expression is done, so the pointer stays valid during the validation.
        return pipeline::to_json(pipeline::validate_pipeline_spec(open_database(ctx).get(), spec, strict));
    });
    registry.add("validate_pipeline_dag", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text spec = args.required<Text>("specJson");
        database(ctx);  // only tells that a knowledge base is open
        return pipeline::to_json(pipeline::validate_pipeline_dag(spec));
    });
    registry.add("compile_pipeline_script_for_target", [](const CommandContext& ctx, const Args& args) -> Json {
        const Json object = args.required<Json>("args");
        // Checked by hand because find on a JSON array or string simply reports no match: a list
        // would otherwise pass as a request with all four members empty.
        if (!object.is_object()) args.fail("args", "invalid type: expected struct CompilePipelineScriptArgs");
        // No member is demanded here, so a request may carry spec text, a pipeline id, both or
        // neither, and the compile function has to tell these cases apart.
        pipeline::CompileRequest request;
        request.spec_json = either_key(object, "specJson", "spec_json", args);
        request.pipeline_id = either_key(object, "pipelineId", "pipeline_id", args);
        request.run_target_id = either_key(object, "runTargetId", "run_target_id", args);
        request.run_target_kind = either_key(object, "runTargetKind", "run_target_kind", args);
        return pipeline::to_json(pipeline::compile_pipeline_script_for_target(*database(ctx), request));
    });
}

// Quality rules and the reports of their runs. Saving is the one command here that also needs the
// app, because the rule is prepared for the active dialect.
void register_dq_rule_commands(CommandRegistry& registry) {
    registry.add("upsert_dq_rule", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("ruleId"), name = args.required<Text>("name");
        const Text rule = args.required<Text>("ruleJson");
        // A rule sent without a severity is saved as "warning".
        const Text severity = args.optional<Text>("severity").value_or("warning");
        const auto mode = save_mode(args);
        KnowledgeBaseRef kb = database(ctx);
        // The store gets this prepared text and not the page's ruleJson. It depends on the dialect
        // active at the moment of saving, so the same rule saved under another engine may be
        // stored differently.
        const std::string input = quality::rule_store_input(rule, quality::active_dialect(*ctx.app));
        return memory::record_to_json(pipeline::upsert_dq_rule(*kb, id, name, input, severity, mode));
    });
    registry.add("list_dq_rules", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::int64_t limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_dq_rules(*database(ctx), limit));
    });
    registry.add("delete_dq_rule", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("ruleId");
        return memory::delete_dq_rule(*database(ctx), id);
    });
    registry.add("list_dq_run_reports", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text run = args.required<Text>("runId");
        return records(memory::list_dq_run_reports(*database(ctx), run));
    });
}

// Dry runs and the policy for their temporary writes. dry_run_pipeline_spec takes the spec text
// from the page, while dry_run_pipeline takes only a pipeline id and relies on the knowledge base
// for the rest.
void register_pipeline_dry_run_commands(CommandRegistry& registry) {
    registry.add("dry_run_pipeline_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text spec = args.required<Text>("specJson");
        return pipeline::to_json(pipeline::dry_run_pipeline_spec_report(*database(ctx), spec));
    });
    registry.add("dry_run_pipeline", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("pipelineId");
        return pipeline::to_json(pipeline::dry_run_pipeline(*database(ctx), id));
    });
    registry.add("get_dry_run_workspace_policy", [](const CommandContext& ctx, const Args&) -> Json {
        auto row = memory::get_dry_run_workspace_policy(*database(ctx));
        // With no policy stored the page gets null, not a made-up default, and can tell "never
        // set" from a policy that forbids writes.
        return row ? memory::record_to_json(*row) : Json(nullptr);
    });
    registry.add("upsert_dry_run_workspace_policy", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto prefix = args.optional<Text>("tempPrefixUri");
        // Only the prefix is optional. Retention, cleanup and the write switch must come with each
        // save, so a forgotten allowTempWrites is an error and is not read as false.
        const std::int64_t retention = args.required<std::int64_t>("retentionTtlSeconds");
        const Text cleanup = args.required<Text>("cleanupPolicy");
        const bool allow = args.required<bool>("allowTempWrites");
        return memory::record_to_json(
            memory::upsert_dry_run_workspace_policy(*database(ctx), prefix, retention, cleanup, allow));
    });
    registry.add("cleanup_dry_run_temp_artifacts", [](const CommandContext& ctx, const Args&) -> Json {
        return database(ctx)->cleanup_expired_dry_run_temp_artifacts();
    });
    registry.add("execute_dry_run_temp_writes", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("pipelineId");
        // The pipeline id is needed even when spec text is sent; without the text an empty
        // optional is passed on.
        const auto spec = args.optional<Text>("specJson");
        return records(pipeline::execute_dry_run_temp_writes(*database(ctx), id, spec));
    });
}

// A change is proposed for one step of a pipeline, listed by pipeline id, then approved or
// rejected by its request id. The two ids are not interchangeable.
void register_schema_change_commands(CommandRegistry& registry) {
    registry.add("propose_schema_change", [](const CommandContext& ctx, const Args& args) -> Json {
        // Filled by position. All four members are text, so a swapped pair would compile and be
        // noticed only in the stored data.
        pipeline::SchemaChangeProposal proposal{args.required<Text>("pipelineId"), args.required<Text>("stepId"),
                                                args.required<Text>("tableFormat"), args.required<Text>("proposalJson")};
        return memory::record_to_json(pipeline::propose_schema_change(*database(ctx), proposal));
    });
    registry.add("list_schema_change_requests", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("pipelineId");
        // The default here is 100, not the 200 of the other lists in this group of commands.
        const std::int64_t limit = args.optional<std::int64_t>("limit").value_or(100);
        return records(memory::list_schema_change_requests(*database(ctx), id, limit));
    });
    registry.add("approve_schema_change", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("requestId");
        const auto actor = args.optional<Text>("actor");
        // One reference serves the workspace lookup, the role check and the approval, so all three
        // concern the same knowledge base even if another is opened meanwhile.
        const auto kb = database(ctx);
        // An approval like the queue's: the workspace's local role must allow it.
        proposals::require_approval_right(*kb, kb->get_active_workspace_id(), "schema_change");
        // The check above has no result that is looked at, so it can stop the approval only by
        // throwing; it must stay ahead of this call.
        return memory::record_to_json(pipeline::approve_schema_change(*kb, id, actor));
    });
    registry.add("reject_schema_change", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("requestId");
        const auto reason = args.optional<Text>("reason"), actor = args.optional<Text>("actor");
        return memory::record_to_json(pipeline::reject_schema_change(*database(ctx), id, reason, actor));
    });
}

void register_scd_template_commands(CommandRegistry& registry) {
    registry.add("upsert_scd_template", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("templateId"), name = args.required<Text>("name");
        const Text input = args.required<Text>("templateJson");
        return memory::record_to_json(pipeline::upsert_scd_template(*database(ctx), id, name, input));
    });
    registry.add("list_scd_templates", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::int64_t limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_scd_templates(*database(ctx), limit));
    });
    registry.add("delete_scd_template", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("templateId");
        return memory::delete_scd_template(*database(ctx), id);
    });
}

// Reads the column names in the order sent, with duplicates and empty names kept. ["id", "name"]
// gives two entries, and an empty list gives an empty vector without an error.
std::vector<Text> source_columns(const Args& args) {
    const Json list = args.required<Json>("sourceColumns");
    if (!list.is_array()) args.fail("sourceColumns", "invalid type: expected a sequence");
    std::vector<Text> out;
    for (const Json& name : list) {
        // One wrong element refuses the whole list: ["id", 7] fails and does not shrink to "id".
        if (!name.is_string()) args.fail("sourceColumns", "invalid type: expected a string");
        out.push_back(name.get<Text>());
    }
    return out;
}

// Converts the page's mapping to typed entries, one for one and in order. For example {"src":
// "id", "tgt": "user_id", "cast": null} becomes src "id" and tgt "user_id" with expr and cast
// empty. The first bad entry ends the call, and members with unknown names are ignored.
std::vector<pipeline::ColumnMappingInput> mapping_entries(const Args& args) {
    const Json list = args.required<Json>("mapping");
    if (!list.is_array()) args.fail("mapping", "invalid type: expected a sequence");
    std::vector<pipeline::ColumnMappingInput> out;
    for (const Json& entry : list) {
        if (!entry.is_object()) args.fail("mapping", "invalid type: expected struct ColumnMappingInput");
        // Reads one text member of the current entry. Absent and null are treated alike: an error
        // when the member is required, an empty optional otherwise.
        auto text = [&](const char* key, bool required) -> std::optional<Text> {
            auto it = entry.find(key);
            if (it == entry.end() || it->is_null()) {
                if (required) args.fail("mapping", std::string("missing field `") + key + "`");
                return std::nullopt;
            }
            if (!it->is_string()) args.fail("mapping", std::string("invalid type for `") + key + "`, expected a string");
            return it->get<Text>();
        };
        pipeline::ColumnMappingInput input;
        // The dereference is sound only because fail does not return: with required set, text
        // either yields a value or throws. Passing false here would make it undefined for a
        // missing member.
        input.src = *text("src", true);
        input.tgt = *text("tgt", true);
        input.expr = text("expr", false);
        input.cast = text("cast", false);
        // When nullable is absent or null, the member keeps whatever ColumnMappingInput starts
        // with, so "not stated" is not turned into false here.
        if (auto it = entry.find("nullable"); it != entry.end() && !it->is_null()) {
            if (!it->is_boolean()) args.fail("mapping", "invalid type for `nullable`, expected a boolean");
            input.nullable = it->get<bool>();
        }
        out.push_back(std::move(input));
    }
    return out;
}

void register_mapping_commands(CommandRegistry& registry) {
    registry.add("mapping_suggest_columns", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::vector<Text> sources = source_columns(args);
        const Text contract = args.required<Text>("targetContractId");
        // Both mapping commands take the target columns from the contract in the knowledge base;
        // the page sends only the contract id and its own side of the mapping.
        const auto targets = pipeline::contract_target_columns(*knowledge_base(ctx), contract);
        // An explicit array, so that no suggestions come back as [] and not as null.
        Json out = Json::array();
        for (const auto& suggestion : pipeline::suggest_mappings(sources, targets))
            out.push_back(pipeline::to_json(suggestion));
        return out;
    });
    registry.add("mapping_validate", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text contract = args.required<Text>("targetContractId");
        // Parsed before the contract is read, so a malformed mapping is reported without touching
        // the knowledge base.
        const auto mapping = mapping_entries(args);
        const auto targets = pipeline::contract_target_columns(*knowledge_base(ctx), contract);
        return pipeline::to_json(pipeline::validate_mapping(mapping, targets));
    });
}

}  // namespace

// The groups above are local to this file, so a new group takes effect only once it is called from
// here.
void register_pipeline_commands(CommandRegistry& registry) {
    register_spec_commands(registry);
    register_dq_rule_commands(registry);
    register_pipeline_dry_run_commands(registry);
    register_schema_change_commands(registry);
    register_scd_template_commands(registry);
    register_mapping_commands(registry);
}

}  // namespace varnoth
