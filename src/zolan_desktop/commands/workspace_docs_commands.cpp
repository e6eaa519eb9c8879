// Workspace documents and settings: glossary, signature-keyed documents, preferences, style
// profiles, MCP host allowlist, memory facts, LLM settings and the document corpus. Arguments are
// read before the knowledge base is looked at, as the dispatcher decodes them first.
#include "commands/handler_support.hpp"
#include "common/json_optional.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/schema_signature.hpp"
#include "workspace_docs/document_ingestion.hpp"
#include "workspace_docs/memory_facts.hpp"
#include "workspace_docs/semantic_bindings.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {


// Glossary entries are addressed by their term and not by a numeric id: the term is the key for
// both the upsert and the delete.
void register_glossary(CommandRegistry& registry) {
    registry.add("get_knowledge", [](const CommandContext& ctx, const Args&) -> Json {
        return records(memory::get_all_entries(*knowledge_base(ctx)));
    });
    registry.add("add_knowledge", [](const CommandContext& ctx, const Args& args) -> Json {
        // Both values are taken into locals first. C++ leaves the order of call arguments open, so
        // reading them inside the store call could let the knowledge base lookup fail ahead of a
        // missing term.
        auto term = args.required<std::string>("term");
        auto definition = args.required<std::string>("definition");
        memory::upsert_entry(*knowledge_base(ctx), term, definition);
        // A write with nothing to report answers JSON null. Failures leave the handler as
        // exceptions, so a null here means that the store call returned normally.
        return nullptr;
    });
    registry.add("delete_knowledge", [](const CommandContext& ctx, const Args& args) -> Json {
        auto term = args.required<std::string>("term");
        memory::delete_entry(*knowledge_base(ctx), term);
        return nullptr;
    });
}

void register_signature_documents(CommandRegistry& registry) {
    registry.add("get_semantic_model", [](const CommandContext& ctx, const Args&) -> Json {
        // No signature is involved in this variant; the next command reads the model for one given
        // signature. Both answer null when there is no document.
        return or_null(memory::get_semantic_model(*knowledge_base(ctx)));
    });
    registry.add("get_semantic_model_for_signature", [](const CommandContext& ctx, const Args& args) -> Json {
        auto signature = args.required<std::string>("schemaSignature");
        return or_null(memory::get_semantic_model_for_signature(*knowledge_base(ctx), signature));
    });
    registry.add("get_insight_catalog", [](const CommandContext& ctx, const Args& args) -> Json {
        // This command takes the schema itself and derives the signature from it, while its
        // neighbours expect a ready signature. It happens before the lookup, so a schema that
        // can't be processed fails without touching the knowledge base.
        const std::string signature = schema_signature(args.required<std::string>("schemaJson"));
        return or_null(memory::get_insight_catalog_for_signature(*knowledge_base(ctx), signature));
    });
    registry.add("merge_semantic_catalog_bindings", [](const CommandContext& ctx, const Args& args) -> Json {
        auto signature = args.required<std::string>("schemaSignature");
        auto ids = required_strings(args, "datasetIds");
        // An absent replace means false, so dropping existing bindings has to be asked for
        // explicitly.
        const bool replace = args.optional<bool>("replace").value_or(false);
        auto kb = knowledge_base(ctx, "Database not initialized");  // this command's own wording
        // The signature, the ids and the flag go down in one call, so how merging and replacing
        // differ is settled in one place outside this handler.
        bind_catalog_datasets(*kb, signature, ids, replace);
        return nullptr;
    });
}

// Three families live here: application preferences as one document, style profiles addressed by
// id, and workspace preferences, which also need a workspace. The last family resolves its
// workspace through workspace_of before each store call.
void register_preferences(CommandRegistry& registry) {
    registry.add("get_app_preferences", [](const CommandContext& ctx, const Args&) -> Json {
        return or_null(memory::get_app_preferences(*knowledge_base(ctx)));
    });
    registry.add("update_app_preferences", [](const CommandContext& ctx, const Args& args) -> Json {
        // The payload is a string and is stored as handed over; this handler does not parse it.
        auto payload = args.required<std::string>("payload");
        memory::update_app_preferences(*knowledge_base(ctx), payload);
        return nullptr;
    });

    registry.add("list_style_profiles", [](const CommandContext& ctx, const Args&) -> Json {
        return records(memory::list_style_profiles(*knowledge_base(ctx)));
    });
    registry.add("save_style_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto name = args.required<std::string>("name");
        auto payload = args.required<std::string>("payload");
        // The value returned by the store goes back as the reply, unlike in the update above,
        // which answers null.
        return memory::save_style_profile(*knowledge_base(ctx), name, payload);
    });
    registry.add("delete_style_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        memory::delete_style_profile(*knowledge_base(ctx), id);
        return nullptr;
    });
    registry.add("set_active_style_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        memory::set_active_style_profile(*knowledge_base(ctx), id);
        return nullptr;
    });

    registry.add("list_workspace_preferences", [](const CommandContext& ctx, const Args& args) -> Json {
        auto workspace_id = args.optional<std::string>("workspaceId");
        // The knowledge base is kept in a local because it is needed twice: workspace_of turns the
        // optional id into a workspace with its help, and the store then reads that workspace. Two
        // separate lookups might not see the same one.
        auto kb = knowledge_base(ctx);
        return records(memory::list_workspace_preferences(*kb, workspace_of(*kb, workspace_id)));
    });
    registry.add("save_workspace_preference", [](const CommandContext& ctx, const Args& args) -> Json {
        auto name = args.required<std::string>("name");
        auto payload = args.required<std::string>("payload");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // The workspace is resolved at the time of the call, so a page that sends no workspaceId
        // writes wherever workspace_of points at that moment.
        return memory::save_workspace_preference(*kb, workspace_of(*kb, workspace_id), name, payload);
    });
    registry.add("delete_workspace_preference", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // The row id is sent together with its workspace, so the store can hold the delete to that
        // workspace. Dropping the workspace would leave the id alone to decide.
        memory::delete_workspace_preference(*kb, workspace_of(*kb, workspace_id), id);
        return nullptr;
    });
    registry.add("set_active_workspace_preference", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // Like the delete, this names the workspace as well as the row: which preference is active
        // is a matter of one workspace, while a style profile above is activated by its id alone.
        memory::set_active_workspace_preference(*kb, workspace_of(*kb, workspace_id), id);
        return nullptr;
    });
}

// Allowlist entries belong to a workspace, so each of the three commands resolves it first. An
// entry is added by its host pattern but removed by its numeric id, which the page gets from the
// list or from the upsert's reply.
void register_mcp_allowlist(CommandRegistry& registry) {
    registry.add("list_workspace_mcp_allowlist", [](const CommandContext& ctx, const Args& args) -> Json {
        auto workspace_id = args.optional<std::string>("workspaceId");
        const auto limit = args.optional<std::int64_t>("limit").value_or(200);
        auto kb = knowledge_base(ctx);
        return records(memory::list_workspace_mcp_allowlist(*kb, workspace_of(*kb, workspace_id), limit));
    });
    registry.add("upsert_workspace_mcp_allowlist", [](const CommandContext& ctx, const Args& args) -> Json {
        auto pattern = args.required<std::string>("hostPattern");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // The pattern is passed on as text; its form is not checked in this handler. The returned
        // record carries the entry as the store reports it.
        return memory::record_to_json(
            memory::upsert_workspace_mcp_allowlist(*kb, workspace_of(*kb, workspace_id), pattern));
    });
    registry.add("delete_workspace_mcp_allowlist", [](const CommandContext& ctx, const Args& args) -> Json {
        auto entry_id = args.required<std::int64_t>("entryId");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // The store's result is the reply here, whereas the deletes of preferences and style
        // profiles answer null.
        return memory::delete_workspace_mcp_allowlist(*kb, workspace_of(*kb, workspace_id), entry_id);
    });
}

void register_memory_facts(CommandRegistry& registry) {
    registry.add("list_workspace_memory_facts", [](const CommandContext& ctx, const Args& args) -> Json {
        auto workspace_id = args.optional<std::string>("workspaceId");
        // Facts default to 64 rows, fewer than the 200 used for the allowlist above; a given limit
        // is passed on unchanged.
        const auto limit = args.optional<std::int64_t>("limit").value_or(64);
        auto kb = knowledge_base(ctx);
        return records(memory::list_workspace_memory_facts(*kb, workspace_of(*kb, workspace_id), limit));
    });
    registry.add("upsert_workspace_memory_fact", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<MemoryFactInput>("input");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // Facts are written through upsert_memory_fact and not directly through the store, and the
        // call states that the write comes from the page. A caller of another kind must pass its
        // own origin and not copy this value.
        return memory::record_to_json(
            upsert_memory_fact(*kb, workspace_of(*kb, workspace_id), input, WriteOrigin::page));
    });
    registry.add("delete_workspace_memory_fact", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // The delete states its origin just as the upsert does, so both kinds of change reach the
        // fact functions with the same information. The list needs none and goes straight to the
        // store.
        return delete_memory_fact(*kb, workspace_of(*kb, workspace_id), id, WriteOrigin::page);
    });
}

// The save argument: adapterId and accuracyMode required, offline a boolean or null.
struct LlmSettingsInput {
    std::string adapter_id;
    std::string accuracy_mode;
    // Stays false when the page leaves offline out or sends null.
    bool offline = false;

    // Checks run in a fixed order, namely object, adapterId, accuracyMode, offline, and the first
    // failure throws. For example, {"adapterId":"x"} ends with "missing field `accuracyMode`".
    // Keys other than these three are ignored.
    static LlmSettingsInput from_json(const Json& value) {
        // This has to come first: contains is false for anything but an object, so an array or a
        // number would otherwise be reported as a missing adapterId and not as the wrong type.
        if (!value.is_object())
            throw memory::RecordJsonError("invalid type: " + describe_json_value(value) +
                                          ", expected struct WorkspaceLlmSettingsInput");
        auto text = [&](const char* key) {
            // An explicit null counts as missing. contains must be tested before the subscript,
            // because nlohmann's operator[] on a const object does not insert an absent key and
            // has undefined behaviour there.
            if (!value.contains(key) || value[key].is_null()) throw memory::RecordJsonError(std::string("missing field `") + key + "`");
            // Types are not converted: a number such as 5 is an error and is not turned into the
            // text "5". An empty string passes.
            if (!value[key].is_string())
                throw memory::RecordJsonError("invalid type: " + describe_json_value(value[key]) + ", expected a string");
            return value[key].get<std::string>();
        };
        // Braces evaluate left to right, so with both fields missing adapterId is the one named.
        // The two strings are positional and must follow the order of the members.
        LlmSettingsInput input{text("adapterId"), text("accuracyMode"), false};
        // Absent and null both skip the block and keep false. Any other value has to be a real
        // boolean: the string "false" and the number 0 are errors.
        if (value.contains("offline") && !value["offline"].is_null()) {
            if (!value["offline"].is_boolean())
                throw memory::RecordJsonError("invalid type: " + describe_json_value(value["offline"]) +
                                              ", expected a boolean");
            input.offline = value["offline"].get<bool>();
        }
        return input;
    }
};

// Reading and saving answer through the same llm_settings_json, so the page can treat the reply to
// a save like a fresh read.
void register_llm_settings(CommandRegistry& registry) {
    registry.add("get_workspace_llm_settings", [](const CommandContext& ctx, const Args& args) -> Json {
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        return memory::llm_settings_json(memory::get_workspace_llm_settings(*kb, workspace_of(*kb, workspace_id)));
    });
    registry.add("upsert_workspace_llm_settings", [](const CommandContext& ctx, const Args& args) -> Json {
        // The decoded input is complete by this point: both strings are present and offline has a
        // value, so no optional is left to handle below.
        auto input = args.required<LlmSettingsInput>("input");
        auto workspace_id = args.optional<std::string>("workspaceId");
        auto kb = knowledge_base(ctx);
        // The whole set of settings is sent each time. A save without offline passes false and
        // does not mean "keep the earlier value", so the page has to repeat true to stay offline.
        return memory::llm_settings_json(memory::upsert_workspace_llm_settings(
            *kb, workspace_of(*kb, workspace_id), input.adapter_id, input.accuracy_mode, input.offline));
    });
}

void register_corpus(CommandRegistry& registry) {
    registry.add("ingest_file_as_artifact", [](const CommandContext& ctx, const Args& args) -> Json {
        auto path = args.required<std::string>("filePath");
        auto title = args.optional<std::string>("title");
        // Title and chunk size stay optional and are passed on empty when absent, which leaves
        // their defaults to ingest_file. The size is unsigned, so it has no negative values to
        // deal with.
        auto max_chunk_chars = args.optional<std::uint64_t>("maxChunkChars");
        // The file is read before the knowledge base is touched, so a slow disk holds nothing.
        DocumentFile file = read_document_file(path, WriteOrigin::page);
        // The lookup happens here, after the read, so a file that can't be read is reported even
        // when there is no knowledge base. From this point the work uses the content in memory.
        return memory::record_to_json(ingest_file(*knowledge_base(ctx), file, title, max_chunk_chars));
    });
    registry.add("unstructured_ingest_text", [](const CommandContext& ctx, const Args& args) -> Json {
        // The text comes inside the input itself, so there is no file step and no page origin to
        // state as in the command above.
        auto input = args.required<UnstructuredIngestInput>("input");
        return memory::record_to_json(ingest_text(*knowledge_base(ctx), input));
    });
    registry.add("retrieve_unstructured_corpus", [](const CommandContext& ctx, const Args& args) -> Json {
        auto query = args.required<std::string>("query");
        // Retrieval defaults to 32 chunks, while the list of artifacts below defaults to 200.
        const auto limit = args.optional<std::int64_t>("limit").value_or(32);
        // The query goes to the store as typed, and the matching chunks come back as a list of
        // records.
        return records(memory::retrieve_unstructured_chunks(*knowledge_base(ctx), query, limit));
    });
    registry.add("list_unstructured_artifacts", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_unstructured_artifacts(*knowledge_base(ctx), limit));
    });
}

}  // namespace

// The seven groups depend on the registry alone and not on each other, so their order is free. A
// group that is not called here leaves its commands unregistered, though the program still
// compiles.
void register_workspace_docs_commands(CommandRegistry& registry) {
    register_glossary(registry);
    register_signature_documents(registry);
    register_preferences(registry);
    register_mcp_allowlist(registry);
    register_memory_facts(registry);
    register_llm_settings(registry);
    register_corpus(registry);
}

}  // namespace varnoth
