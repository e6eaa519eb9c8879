// The semantic layer: list, upserts and deletes per schema signature, the bundle check and the
// one-time YAML export.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "drafting/semantic_bundle_check.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/semantic_layer_store.hpp"
#include "semantic/legacy_export.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

using memory::SemanticItem;
using Text = std::string;

// Arguments are decoded before the knowledge base is looked up, as for every command.
void register_upserts(CommandRegistry& registry) {
    // The row is a local that lives for one call. The reply is built from the record the store
    // call returns, not from the row sent in, so the page sees what the store reports.
    registry.add("upsert_semantic_entity", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::SemanticEntityRow row;
        row.entity_id = args.required<Text>("entityId");
        row.schema_signature = args.required<Text>("schemaSignature");
        row.name = args.required<Text>("name");
        row.table_binding = args.required<Text>("tableBinding");
        // An absent grain or description gets no default here, unlike the cardinality of a join or
        // the treatment of a policy binding.
        row.grain = args.optional<Text>("grain");
        row.description = args.optional<Text>("description");
        return memory::record_to_json(memory::upsert_semantic_entity(*knowledge_base(ctx), row));
    });
    registry.add("upsert_semantic_metric", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::SemanticMetricRow row;
        row.metric_id = args.required<Text>("metricId");
        row.schema_signature = args.required<Text>("schemaSignature");
        row.name = args.required<Text>("name");
        row.expression_sql = args.required<Text>("expressionSql");
        row.grain = args.optional<Text>("grain");
        row.dialect = args.optional<Text>("dialect");
        // A metric can be sent without an entity. When entityId is given, it is handed on as it
        // came, without a lookup in this handler.
        row.entity_id = args.optional<Text>("entityId");
        row.description = args.optional<Text>("description");
        return memory::record_to_json(memory::upsert_semantic_metric(*knowledge_base(ctx), row));
    });
    registry.add("upsert_semantic_join", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::SemanticJoinRow row;
        row.join_id = args.required<Text>("joinId");
        row.schema_signature = args.required<Text>("schemaSignature");
        row.left_table = args.required<Text>("leftTable");
        row.left_key = args.required<Text>("leftKey");
        row.right_table = args.required<Text>("rightTable");
        row.right_key = args.required<Text>("rightKey");
        // A join sent without a cardinality is recorded as many_to_one, that is, many left rows to
        // one right row. value_or steps in for an absent argument only; given text goes through
        // unchanged.
        row.cardinality = args.optional<Text>("cardinality").value_or("many_to_one");
        row.description = args.optional<Text>("description");
        return memory::record_to_json(memory::upsert_semantic_join(*knowledge_base(ctx), row));
    });
    registry.add("upsert_semantic_synonym", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::SemanticSynonymRow row;
        row.synonym_id = args.required<Text>("synonymId");
        row.schema_signature = args.required<Text>("schemaSignature");
        row.term = args.required<Text>("term");
        row.canonical = args.required<Text>("canonical");
        row.scope = args.optional<Text>("scope");
        return memory::record_to_json(memory::upsert_semantic_synonym(*knowledge_base(ctx), row));
    });
    registry.add("upsert_semantic_policy_binding", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::SemanticPolicyBindingRow row;
        row.binding_id = args.required<Text>("bindingId");
        row.schema_signature = args.required<Text>("schemaSignature");
        row.table_name = args.required<Text>("tableName");
        row.column_name = args.required<Text>("columnName");
        row.policy_tag = args.required<Text>("policyTag");
        // Leaving treatment out yields mask, so a binding that names just a table, a column and a
        // tag still carries a treatment.
        row.treatment = args.optional<Text>("treatment").value_or("mask");
        row.note = args.optional<Text>("note");
        return memory::record_to_json(memory::upsert_semantic_policy_binding(*knowledge_base(ctx), row));
    });
}

// The five delete commands share this body and differ in command name, id argument and item kind.
// The handler captures the id_key pointer, not a copy of its text, so the string must live as long
// as the registry; the literals passed below do.
void register_delete(CommandRegistry& registry, const char* name, const char* id_key, SemanticItem item) {
    registry.add(name, [id_key, item](const CommandContext& ctx, const Args& args) -> Json {
        // Decode first: a missing id is the argument error even before start-up.
        const Text id = args.required<Text>(id_key);
        // The result of the store call is the reply, so how an id that matches nothing is answered
        // is decided in the store.
        return memory::delete_semantic_item(*knowledge_base(ctx), item, id);
    });
}

}  // namespace

// Registering needs no knowledge base: each handler looks it up when it is called, so this can run
// before the application has one.
void register_semantic_commands(CommandRegistry& registry) {
    registry.add("list_semantic_layer", [](const CommandContext& ctx, const Args& args) -> Json {
        // The signature is read in a statement of its own because C++ leaves the order of
        // evaluating call arguments open. Written inline in the call below, the knowledge base
        // lookup could run first and hide a missing argument.
        const Text signature = args.required<Text>("schemaSignature");
        return memory::record_to_json(memory::list_semantic_layer(*knowledge_base(ctx), signature));
    });
    register_upserts(registry);
    // The id argument and the item kind must be those of the named command. The compiler can't
    // catch a mix-up: metricId paired with SemanticItem::join would compile and send a metric's id
    // to the joins.
    register_delete(registry, "delete_semantic_entity", "entityId", SemanticItem::entity);
    register_delete(registry, "delete_semantic_metric", "metricId", SemanticItem::metric);
    register_delete(registry, "delete_semantic_join", "joinId", SemanticItem::join);
    register_delete(registry, "delete_semantic_synonym", "synonymId", SemanticItem::synonym);
    register_delete(registry, "delete_semantic_policy_binding", "bindingId", SemanticItem::policy_binding);
    // The check works on the text alone and ignores the context, so it answers without a knowledge
    // base. The bundle arrives as a string holding JSON, not as a nested object.
    registry.add("validate_semantic_layer_bundle_v2", [](const CommandContext&, const Args& args) -> Json {
        return drafting::validate_semantic_bundle_v2(args.required<Text>("bundleJson"));
    });
    registry.add("run_legacy_semantic_export", [](const CommandContext& ctx, const Args& args) -> Json {
        // Held in a local for the same reason as the signature above: a missing outputDir is
        // reported before the knowledge base is asked for.
        const Text output_dir = args.required<Text>("outputDir");
        return semantic::export_legacy_semantic_to_yaml(*knowledge_base(ctx), output_dir).to_json();
    });
}

}  // namespace varnoth
