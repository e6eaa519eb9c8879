/*
 * Gives the compilers a tolerant reading of the pipeline document and its schedule, and builds the
 * SQL view for a column map. ordered_nodes joins the two inputs by looking up the schedule's ids
 * in the index of trimmed node ids. compile_transform_column_map finds its source through
 * upstream_ids, so edge order decides which predecessor it reads. Missing or malformed structure
 * mostly yields empty results, while an unusable column map comes back as an error outcome.
 */
#include "pipeline/compiled_pipeline.hpp"

#include <nlohmann/json.hpp>

#include "common/unicode_text.hpp"
#include "pipeline/json_values.hpp"

namespace varnoth::pipeline {
namespace {

// An edge end read as normalization reads it: the first key wins whenever it is present.
std::string compiled_edge_end(const Json& edge, const char* primary, const char* fallback) {
    const Json* value = member(edge, primary);
    if (!value) value = member(edge, fallback);
    // A first key that holds something other than text gives an empty end; the second key is not
    // tried then.
    if (!value || !value->is_string()) return {};
    return std::string(text::trim(value->get_ref<const std::string&>()));
}

}  // namespace

Json to_json(const CompiledPipeline& compiled) {
    Json out = Json::object();
    out["language"] = compiled.language;
    out["script"] = compiled.script;
    out["warnings"] = compiled.warnings;
    out["errors"] = compiled.errors;
    out["target_kind"] = compiled.target_kind;
    out["runnable"] = compiled.runnable;
    return out;
}

NodeIndex index_nodes(const Json& spec) {
    // The index points into `spec` and copies no node, so the document must outlive it and stay
    // unmodified. The same holds for the result of ordered_nodes.
    NodeIndex index;
    const Json* nodes = member(spec, "nodes");
    if (!nodes || !nodes->is_array()) return index;
    for (const Json& node : *nodes) {
        const Json* id = member(node, "id");
        if (id && id->is_string()) index[trimmed_member(node, "id")] = &node;
    }
    return index;
}

Levels schedule_levels(const Json& schedule) {
    const Json* levels = member(schedule, "levels");
    if (!levels || !levels->is_array()) return {};
    Levels out;
    for (const Json& level : *levels) {
        // One bad level or id discards the levels already read, so callers never work on part of a
        // schedule.
        if (!level.is_array()) return {};
        std::vector<std::string> ids;
        for (const Json& id : level) {
            if (!id.is_string()) return {};
            ids.push_back(id.get<std::string>());
        }
        out.push_back(std::move(ids));
    }
    return out;
}

std::vector<const Json*> ordered_nodes(const Json& spec, const Json& schedule) {
    const NodeIndex index = index_nodes(spec);
    std::vector<const Json*> out;
    for (const auto& level : schedule_levels(schedule))
        for (const auto& id : level)
            if (auto it = index.find(id); it != index.end()) out.push_back(it->second);
    return out;
}

std::vector<std::string> upstream_ids(const Json& spec, std::string_view node_id) {
    // Parallel edges are kept, so a predecessor can appear twice. The first entry matters:
    // compile_transform_column_map selects from it.
    std::vector<std::string> out;
    const Json* edges = member(spec, "edges");
    if (!edges || !edges->is_array()) return out;
    const std::string_view id = text::trim(node_id);
    for (const Json& edge : *edges) {
        if (compiled_edge_end(edge, "to", "target") != id) continue;
        std::string from = compiled_edge_end(edge, "from", "source");
        if (!from.empty()) out.push_back(std::move(from));
    }
    return out;
}

std::string node_kind(const Json& node) {
    std::string kind = trimmed_member(node, "kind");
    return kind.empty() ? "sql" : kind;
}

std::string sql_body(const Json& node) {
    // The first trim exposes the semicolons, the second removes blanks that stood before them:
    // "SELECT 1 ;; " becomes "SELECT 1".
    std::string_view body = text::trim(text_member(node, "sql"));
    while (!body.empty() && body.back() == ';') body.remove_suffix(1);
    return std::string(text::trim(body));
}

std::string single_line(std::string_view text) {
    std::string out(text);
    // Characters are replaced one for one, so the length stays the same and a CR LF pair becomes
    // two blanks.
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    return out;
}

std::string source_table(const Json& node) {
    std::string table = trimmed_member(node, "source_table");
    return table.empty() ? trimmed_member(node, "dataset_id") : table;
}

ColumnMapView compile_transform_column_map(const Json& node, const Json& spec, sql::Dialect dialect) {
    const Json* map = member(node, "column_map");
    // A missing or empty map is no error: the outcome stays None and the caller can tell that
    // there is no view to use.
    if (!map || !map->is_array() || map->empty()) return {};
    const std::string id = trimmed_member(node, "id");
    const auto upstream = upstream_ids(spec, id);
    if (upstream.empty())
        return {ColumnMapView::Outcome::Error, "step `" + id + "`: transform with column_map needs at least one upstream node"};
    std::string lines;
    for (const Json& entry : *map) {
        const std::string src = trimmed_member(entry, "src");
        const std::string tgt = trimmed_member(entry, "tgt");
        // `src` is required even when `expr` replaces it in the output. The first incomplete entry
        // ends the compilation, so no partial view is returned.
        if (src.empty() || tgt.empty())
            return {ColumnMapView::Outcome::Error, "step `" + id + "`: column_map entry missing src or tgt"};
        const std::string expr = trimmed_member(entry, "expr");
        if (!lines.empty()) lines += ",\n";
        // A plain source is quoted as a name, but an expression must not be, or it would be read
        // as one column name. With src "a", tgt "b" and no expr the line is a AS b, both quoted
        // for the dialect.
        lines += "    " + (expr.empty() ? sql::quote_identifier(dialect, src) : expr) + " AS " +
                 sql::quote_identifier(dialect, tgt);
    }
    std::string query = "SELECT\n" + lines + "\nFROM " + sql::quote_identifier(dialect, upstream.front());
    // `text` wraps the same SELECT that `query` holds alone, so the two cannot differ.
    return {ColumnMapView::Outcome::View,
            "CREATE OR REPLACE TEMPORARY VIEW " + sql::quote_identifier(dialect, id) + " AS\n" + query, query};
}

}  // namespace varnoth::pipeline
