/*
 * Gathers identifier names from the catalog, the active engine's schema and the manifest into one
 * index builder, then returns the matches for a prefix as a JSON array. The sources run one after
 * another and share the builder by reference, so names added before a source fails stay in.
 * workspace_id goes to the manifest query only; the catalog and the engine are read without it.
 */
#include "index_glue/autocomplete.hpp"

#include "app/app_state.hpp"
#include "common/log.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/zolan_index_store.hpp"
#include "query_engine/engine.hpp"
#include "sessions/schema_read.hpp"
#include "zolan_index/fst_index/identifier_index.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace fi = zolan_index::fst_index;

namespace {

// Each source is optional: a failure is logged and completion goes on with the others.
template <class F>
void from_source(const char* source, F&& add) {
    try {
        add();
    } catch (const std::exception& e) {
        log::debug("zolan_desktop_lib", std::string("autocomplete source skipped: ") + source + ": " + e.what());
    }
}

}  // namespace

Json autocomplete_identifiers(const AppState& app, const std::string& workspace_id, const std::string& prefix,
                              std::optional<std::uint64_t> limit) {
    // A request above kMaxSuggestions is cut to it, and an explicit 0 stays 0 rather than becoming
    // the default.
    const std::uint64_t effective = limit ? std::min(*limit, kMaxSuggestions) : kDefaultSuggestions;
    // This stands outside from_source, so an exception from it ends the call instead of being
    // logged.
    const KnowledgeBaseRef kb = app.require_knowledge_base();
    fi::IdentifierIndexBuilder builder;
    from_source("catalog", [&] {
        for (const auto& d : memory::list_catalog_datasets(*kb, std::nullopt, 2000))
            builder.add(d.name, fi::SuggestionKind::table);
    });
    from_source("engine", [&] {
        const EngineRef engine = app.active_engine->get();
        // Having no active engine is not treated as a failure: the return leaves only this lambda,
        // and nothing is logged.
        if (!engine) return;
        for (const auto& table : read_schema_within_deadline(*engine).tables)
            for (const auto& column : table.columns) builder.add(column.name, fi::SuggestionKind::column, table.name);
    });
    from_source("manifest", [&] {
        for (const auto& row : memory::list_manifest_rows(*kb, workspace_id)) {
            // Rows of other kinds add nothing to the index.
            if (row.kind == "entity") builder.add(row.name, fi::SuggestionKind::entity);
            if (row.kind == "metric") builder.add(row.name, fi::SuggestionKind::metric);
            if (row.kind == "dimension") builder.add(row.name, fi::SuggestionKind::dimension);
        }
    });
    Json out = Json::array();
    // build is called on the moved builder, so the sources must have added their names before this
    // point.
    for (const auto& s : std::move(builder).build().prefix_search(prefix, effective)) out.push_back(s.to_json());
    return out;
}

}  // namespace varnoth
