// What analysts keep besides dashboards: SQL workbench queries, saved questions, collections and
// logical views, and the query-job audit list. Arguments are read before the knowledge base is
// looked at, as the dispatcher decodes them first.
#include "bi/sql_lab_payload.hpp"
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/time.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/bi_content_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/query_job_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Workbench queries are named by 64-bit integer ids, unlike the questions, collections and views
// below, which use string ids sent by the page.
void register_sql_lab_commands(CommandRegistry& registry) {
    registry.add("sql_lab_save_query", [](const CommandContext& ctx, const Args& args) -> Json {
        // All fields come in one payload object, decoded as a whole, so a malformed payload fails
        // before the knowledge base is asked for.
        auto payload = args.required<bi::SqlLabSavePayload>("payload");
        auto kb = knowledge_base(ctx, kDatabaseNotReady);
        // The clock is read here and passed in as Unix milliseconds, so the store is given the
        // time of the save.
        return memory::sql_lab_save_query(*kb, payload.id, payload.name, payload.tags_json, payload.sql,
                                          time::now_unix_ms());
    });
    registry.add("sql_lab_list_saved_queries", [](const CommandContext& ctx, const Args& args) -> Json {
        auto limit = args.optional<std::int64_t>("limit").value_or(100);
        return records(memory::sql_lab_list_saved_queries(*knowledge_base(ctx, kDatabaseNotReady), limit));
    });
    registry.add("sql_lab_get_saved_query", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        // The id may match no row, so the result goes through row_or_null and not straight to
        // record_to_json.
        return row_or_null(memory::sql_lab_get_saved_query(*knowledge_base(ctx, kDatabaseNotReady), id));
    });
    registry.add("sql_lab_delete_saved_query", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        memory::sql_lab_delete_saved_query(*knowledge_base(ctx, kDatabaseNotReady), id);
        return nullptr;
    });
    registry.add("list_query_job_audit", [](const CommandContext& ctx, const Args& args) -> Json {
        // Has its own default of 100, apart from the saved query list, so one can be changed
        // without the other.
        auto limit = args.optional<std::int64_t>("limit").value_or(100);
        return records(memory::list_query_job_audit(*knowledge_base(ctx, kDatabaseNotReady), limit));
    });
}

void register_saved_question_commands(CommandRegistry& registry) {
    registry.add("upsert_saved_question", [](const CommandContext& ctx, const Args& args) -> Json {
        // The page supplies the question id, so sending the same id again addresses the same
        // question. Dataset, collection and owner may be left out and then stay empty optionals;
        // title, SQL and spec must be sent each time, even when only one of them changed.
        memory::SavedQuestionInput input;
        input.question_id = args.required<std::string>("questionId");
        input.title = args.required<std::string>("title");
        input.dataset_id = args.optional<std::string>("datasetId");
        input.collection_id = args.optional<std::string>("collectionId");
        input.sql_text = args.required<std::string>("sqlText");
        input.question_spec_json = args.required<std::string>("questionSpecJson");
        input.owner = args.optional<std::string>("owner");
        return memory::record_to_json(
            memory::upsert_saved_question(*knowledge_base(ctx, kDatabaseNotReady), input));
    });
    registry.add("list_saved_questions", [](const CommandContext& ctx, const Args& args) -> Json {
        auto collection_id = args.optional<std::string>("collectionId");
        // The default goes through the bound as well: with no limit sent, bounded_list_limit
        // receives 200 and the bound of 1000.
        auto limit = bounded_list_limit(args.optional<std::int64_t>("limit").value_or(200), 1000);
        // Without a collectionId the store gets an empty optional, so no collection is named for
        // the list.
        return records(memory::list_saved_questions(*knowledge_base(ctx, kDatabaseNotReady), collection_id, limit));
    });
    registry.add("get_saved_question", [](const CommandContext& ctx, const Args& args) -> Json {
        auto question_id = args.required<std::string>("questionId");
        return row_or_null(memory::get_saved_question(*knowledge_base(ctx, kDatabaseNotReady), question_id));
    });
    registry.add("delete_saved_question", [](const CommandContext& ctx, const Args& args) -> Json {
        auto question_id = args.required<std::string>("questionId");
        // Only the id is passed on, and the answer is null, so the page has to list again to see
        // what remains.
        memory::delete_saved_question(*knowledge_base(ctx, kDatabaseNotReady), question_id);
        return nullptr;
    });
}

void register_collection_and_view_commands(CommandRegistry& registry) {
    registry.add("upsert_dashboard_collection", [](const CommandContext& ctx, const Args& args) -> Json {
        auto collection_id = args.required<std::string>("collectionId");
        auto name = args.required<std::string>("name");
        auto description = args.optional<std::string>("description");
        // A collection can name another as its parent. One sent without parentId reaches the store
        // with no parent.
        auto parent_id = args.optional<std::string>("parentId");
        return memory::record_to_json(memory::upsert_dashboard_collection(
            *knowledge_base(ctx, kDatabaseNotReady), collection_id, name, description, parent_id));
    });
    registry.add("list_dashboard_collections", [](const CommandContext& ctx, const Args&) -> Json {
        // Takes no limit and no filter, unlike the other lists here.
        return records(memory::list_dashboard_collections(*knowledge_base(ctx, kDatabaseNotReady)));
    });
    registry.add("delete_dashboard_collection", [](const CommandContext& ctx, const Args& args) -> Json {
        auto collection_id = args.required<std::string>("collectionId");
        // Only the collection's own id is passed. This handler makes no separate call for the
        // questions that name the collection or for collections below it.
        memory::delete_dashboard_collection(*knowledge_base(ctx, kDatabaseNotReady), collection_id);
        return nullptr;
    });
    registry.add("upsert_logical_view", [](const CommandContext& ctx, const Args& args) -> Json {
        // Filled field by field, so a missing viewId, name or sqlDefinition stops the handler
        // before anything is written. The definition is passed as text and is not run here.
        memory::LogicalViewInput input;
        input.view_id = args.required<std::string>("viewId");
        input.name = args.required<std::string>("name");
        input.dataset_id = args.optional<std::string>("datasetId");
        input.sql_definition = args.required<std::string>("sqlDefinition");
        input.description = args.optional<std::string>("description");
        return memory::record_to_json(memory::upsert_logical_view(*knowledge_base(ctx, kDatabaseNotReady), input));
    });
    registry.add("list_logical_views", [](const CommandContext& ctx, const Args& args) -> Json {
        // Same default and bound as for saved questions: 200 when nothing is sent, with 1000 as
        // the bound.
        auto limit = bounded_list_limit(args.optional<std::int64_t>("limit").value_or(200), 1000);
        return records(memory::list_logical_views(*knowledge_base(ctx, kDatabaseNotReady), limit));
    });
    registry.add("delete_logical_view", [](const CommandContext& ctx, const Args& args) -> Json {
        auto view_id = args.required<std::string>("viewId");
        memory::delete_logical_view(*knowledge_base(ctx, kDatabaseNotReady), view_id);
        return nullptr;
    });
}

}  // namespace

// The only function here visible to register_all.cpp. A new group helper has to be called from
// here, or its commands never reach the registry.
void register_saved_content_commands(CommandRegistry& registry) {
    register_sql_lab_commands(registry);
    register_saved_question_commands(registry);
    register_collection_and_view_commands(registry);
}

}  // namespace varnoth
