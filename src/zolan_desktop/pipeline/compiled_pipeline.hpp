// What the compilers share: the compiled result, node lookup in schedule order, predecessors,
// the column-map view and the text rules for comments and SQL bodies.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"
#include "pipeline/schedule.hpp"
#include "sql/quoting.hpp"

namespace varnoth::pipeline {

struct CompiledPipeline {
    std::string language;  // "sql" or "python"
    std::string script;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::string target_kind;
    bool runnable = false;
};

Json to_json(const CompiledPipeline& compiled);

// The document's nodes keyed by trimmed id (a later node wins), so a node written with blanks
// around its id is found by the trimmed id the schedule lists.
using NodeIndex = std::unordered_map<std::string, const Json*>;
NodeIndex index_nodes(const Json& spec);

// The schedule's levels; a malformed schedule has none.
Levels schedule_levels(const Json& schedule);

// The document's nodes in level order; ids without a node are passed over.
std::vector<const Json*> ordered_nodes(const Json& spec, const Json& schedule);

// Direct predecessors in edge order, reading `from`/`to` or `source`/`target` as normalization does.
std::vector<std::string> upstream_ids(const Json& spec, std::string_view node_id);

// A node's kind trimmed; missing, non-text or empty counts as "sql".
std::string node_kind(const Json& node);

// The `sql` body trimmed, without trailing semicolons.
std::string sql_body(const Json& node);

// Text made safe for a line comment: line breaks (a lone CR included) and NUL become blanks.
std::string single_line(std::string_view text);

struct ColumnMapView {
    enum class Outcome { None, View, Error };
    Outcome outcome = Outcome::None;
    std::string text;   // the view SQL or the error message
    std::string query;  // the view's SELECT alone
};

// The node's `column_map` as one view over its first predecessor; names quoted for `dialect`.
ColumnMapView compile_transform_column_map(const Json& node, const Json& spec, sql::Dialect dialect);

// The table a source node reads: `source_table`, else `dataset_id`, trimmed; empty when neither.
std::string source_table(const Json& node);

}  // namespace varnoth::pipeline
