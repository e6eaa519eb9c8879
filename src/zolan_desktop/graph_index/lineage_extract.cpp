#include "graph_index/lineage_extract.hpp"

#include "common/json_member.hpp"
#include "common/unicode_text.hpp"
#include "sql/lexer.hpp"
#include "sql/parser.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace varnoth::graph_index {

namespace {

using UpstreamMap = std::unordered_map<std::string, std::vector<std::string>>;

// The member's text when it is one, else none.
std::optional<std::string> text_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string trimmed_member(const Json& object, std::string_view key) {
    auto text = text_member(object, key);
    return text ? std::string(text::trim(*text)) : std::string();
}

std::vector<std::string> column_names(const Json& column_ref) {
    std::vector<std::string> parts;
    if (const Json* names = member(column_ref, "column_names"); names && names->is_array())
        for (const Json& name : *names)
            if (name.is_string()) parts.push_back(name.get<std::string>());
    return parts;
}

// DuckDB turns these special forms into plain function calls; like the forms themselves they
// contribute no column. An explicit call such as date_part(...) or ceil(...) reads the same way.
bool is_special_form(std::string_view function) {
    static constexpr std::array<std::string_view, 27> forms = {
        "~~", "!~~", "~~*", "!~~*", "~~~", "!~~~", "like_escape", "not_like_escape", "ilike_escape",
        "not_ilike_escape", "regexp_full_match", "date_part", "ceil", "ceiling", "floor", "position",
        "substring", "trim", "ltrim", "rtrim", "overlay", "timezone", "list_value", "struct_pack", "row",
        "map", "array_slice"};
    return std::find(forms.begin(), forms.end(), function) != forms.end();
}

void collect_children(const Json& expr, std::string_view key, std::vector<ColumnReference>& out) {
    if (const Json* children = member(expr, key); children && children->is_array())
        for (const Json& child : *children) collect_identifiers(child, out);
}

void collect_member(const Json& expr, std::string_view key, std::vector<ColumnReference>& out) {
    if (const Json* child = member(expr, key); child && child->is_object()) collect_identifiers(*child, out);
}

// The FROM names: per FROM item (a comma list arrives as a CROSS join) the last name part of its
// primary relation when that is a named table.
void from_names(const Json& ref, std::vector<std::string>& out) {
    const std::string type = text_member(ref, "type").value_or("");
    if (type == "BASE_TABLE") {
        out.push_back(text_member(ref, "table_name").value_or(""));
    } else if (type == "JOIN") {
        const Json* left = member(ref, "left");
        if (text_member(ref, "ref_type").value_or("") == "CROSS") {
            if (left) from_names(*left, out);
            if (const Json* right = member(ref, "right")) from_names(*right, out);
            return;
        }
        // The primary relation is the leftmost table before any JOIN.
        while (left && text_member(*left, "type").value_or("") == "JOIN") left = member(*left, "left");
        if (left && text_member(*left, "type").value_or("") == "BASE_TABLE")
            out.push_back(text_member(*left, "table_name").value_or(""));
    }
}

// The SELECT node of the first statement when that statement is a single SELECT, else null.
std::optional<Json> single_select(const std::string& sql) {
    const sql::ParsedSql whole = sql::parse_sql(sql);
    if (!whole.ok() || whole.statement_count == 0) return std::nullopt;
    // Only the first statement counts; a later statement without an AST must not hide it.
    const auto statements = sql::split_statements(sql, sql::Backticks::Quote);
    const sql::ParsedSql first = statements.size() > 1 ? sql::parse_sql(statements.front()) : whole;
    if (!first.ok() || first.kinds.empty() || first.kinds[0] != sql::StatementKind::Query || !first.ast)
        return std::nullopt;
    Json node = first.node(0);
    while (text_member(node, "type").value_or("") == "CTE_NODE" && member(node, "child")) node = node["child"];
    if (text_member(node, "type").value_or("") != "SELECT_NODE") return std::nullopt;
    // VALUES arrives as SELECT * over an expression list.
    if (const Json* from = member(node, "from_table"); from && text_member(*from, "type") == "EXPRESSION_LIST")
        return std::nullopt;
    return node;
}

// The expression printed back by DuckDB's printer, as the lone item of an otherwise empty SELECT.
std::string print_expression(Json expr) {
    static const Json empty_select = sql::parse_sql("SELECT 1").node(0);
    expr["alias"] = "";
    Json node = empty_select;
    node["select_list"] = Json::array({std::move(expr)});
    std::string text = sql::print_query(node);
    if (text.starts_with("SELECT ")) text.erase(0, 7);
    if (text.ends_with(";")) text.pop_back();
    return text;
}

struct SqlStep {
    const std::string& pipeline_id;
    const std::unordered_set<std::string>& node_ids;
    std::string dataset_id;
    std::vector<std::string> from;
    std::optional<std::string> default_upstream;

    ColumnLineageEdge edge(std::string column, const char* kind, float confidence) const {
        ColumnLineageEdge e;
        e.dataset_id = dataset_id;
        e.column_name = std::move(column);
        e.edge_kind = "column_lineage";
        e.transform_kind = kind;
        e.upstream_dataset_id = default_upstream;
        e.confidence = confidence;
        e.from_sql = true;
        return e;
    }

    std::optional<std::string> upstream_of(const std::optional<std::string>& qualifier) const {
        auto resolved = resolve_table_reference(qualifier, from, node_ids, pipeline_id);
        return resolved ? resolved : default_upstream;
    }

    void item(const Json& expr, std::vector<ColumnLineageEdge>& out) const {
        const std::string cls = text_member(expr, "class").value_or("");
        const std::string alias = text_member(expr, "alias").value_or("");
        if (cls == "STAR" && !expr.value("columns", false)) {  // COLUMNS(...) is an expression
            ColumnLineageEdge e = edge("*", "sql_wildcard", 0.4f);
            e.upstream_column = "*";
            const std::string relation = text_member(expr, "relation_name").value_or("");
            if (!relation.empty()) e.upstream_dataset_id = upstream_of(relation);
            out.push_back(std::move(e));
            return;
        }
        if (cls == "COLUMN_REF") {
            const auto parts = column_names(expr);
            if (!parts.empty()) {
                ColumnLineageEdge e = edge(alias.empty() ? parts.back() : alias, "identity", 0.9f);
                e.upstream_column = parts.back();
                if (parts.size() >= 2) e.upstream_dataset_id = upstream_of(parts[parts.size() - 2]);
                out.push_back(std::move(e));
                return;
            }
        }
        const std::string column = alias.empty() ? "_expr" : alias;
        std::optional<std::string> printed;
        try {
            printed = print_expression(expr);
        } catch (const std::exception&) {
            // An expression the printer cannot render still has its lineage, without the text.
        }
        std::vector<ColumnReference> refs;
        collect_identifiers(expr, refs);
        if (refs.empty()) {
            ColumnLineageEdge e = edge(column, "sql_projection", 0.7f);
            e.transform_expr = printed;
            out.push_back(std::move(e));
        }
        for (const ColumnReference& ref : refs) {
            ColumnLineageEdge e = edge(column, "sql_projection", 0.7f);
            if (ref.qualifier) e.upstream_dataset_id = upstream_of(ref.qualifier);
            e.upstream_column = ref.name;
            e.transform_expr = printed;
            out.push_back(std::move(e));
        }
    }
};

void sql_edges(const std::string& pipeline_id, const std::string& step, const Json& node,
               const std::unordered_set<std::string>& node_ids, const std::optional<std::string>& upstream,
               std::vector<ColumnLineageEdge>& out) {
    const std::string text = trimmed_member(node, "sql");
    if (text.empty()) return;
    std::optional<Json> select;
    try {
        select = single_select(text);
    } catch (const std::exception&) {
        return;  // the parsing engine itself failed: no edges, as for unparsable text
    }
    if (!select) return;
    SqlStep s{pipeline_id, node_ids, step_dataset_id(pipeline_id, step), {}, upstream};
    if (const Json* from = member(*select, "from_table")) from_names(*from, s.from);
    for (const std::string& name : s.from)
        if (node_ids.contains(name)) {
            s.default_upstream = step_dataset_id(pipeline_id, name);
            break;
        }
    if (const Json* items = member(*select, "select_list"); items && items->is_array())
        for (const Json& item : *items) s.item(item, out);
}

void column_map_edges(const std::string& pipeline_id, const std::string& step, const Json& node,
                      const std::optional<std::string>& upstream, std::vector<ColumnLineageEdge>& out) {
    const Json* map = member(node, "column_map");
    if (!map || !map->is_array()) return;
    for (const Json& entry : *map) {
        std::string src = trimmed_member(entry, "src"), tgt = trimmed_member(entry, "tgt");
        if (src.empty() || tgt.empty()) continue;
        std::string expr = trimmed_member(entry, "expr");
        ColumnLineageEdge edge;
        edge.dataset_id = step_dataset_id(pipeline_id, step);
        edge.column_name = std::move(tgt);
        edge.edge_kind = "column_lineage";
        edge.transform_kind = "column_map";
        edge.upstream_dataset_id = upstream;
        edge.upstream_column = std::move(src);
        if (!expr.empty()) edge.transform_expr = std::move(expr);
        out.push_back(std::move(edge));
    }
}

}  // namespace

std::string step_dataset_id(const std::string& pipeline_id, const std::string& step_id) {
    return "pipe_" + pipeline_id + "::step::" + step_id;
}

void collect_identifiers(const Json& expr, std::vector<ColumnReference>& out) {
    const std::string cls = text_member(expr, "class").value_or("");
    const std::string type = text_member(expr, "type").value_or("");
    if (cls == "COLUMN_REF") {
        const auto parts = column_names(expr);
        if (parts.size() == 1) out.push_back({std::nullopt, parts[0]});
        if (parts.size() >= 2) out.push_back({parts[parts.size() - 2], parts.back()});
    } else if (cls == "FUNCTION") {
        if (!is_special_form(text_member(expr, "function_name").value_or(""))) collect_children(expr, "children", out);
    } else if (cls == "WINDOW") {
        collect_children(expr, "children", out);  // the arguments only, not PARTITION BY / ORDER BY
    } else if (cls == "OPERATOR") {
        if (type == "OPERATOR_NOT" || type == "OPERATOR_IS_NULL" || type == "OPERATOR_IS_NOT_NULL" ||
            type == "OPERATOR_COALESCE")
            collect_children(expr, "children", out);
    } else if (cls == "CONJUNCTION") {
        collect_children(expr, "children", out);
    } else if (cls == "COMPARISON") {
        // IS [NOT] DISTINCT FROM, and IS [NOT] TRUE / FALSE which DuckDB writes as it, give nothing.
        if (type != "COMPARE_DISTINCT_FROM" && type != "COMPARE_NOT_DISTINCT_FROM") {
            collect_member(expr, "left", out);
            collect_member(expr, "right", out);
        }
    } else if (cls == "CAST") {
        collect_member(expr, "child", out);
    } else if (cls == "CASE") {
        const Json* checks = member(expr, "case_checks");
        if (checks && checks->is_array()) {
            for (const Json& check : *checks) collect_member(check, "when_expr", out);
            for (const Json& check : *checks) collect_member(check, "then_expr", out);
        }
        collect_member(expr, "else_expr", out);
    }
}

std::optional<std::string> resolve_table_reference(const std::optional<std::string>& qualifier,
                                                   const std::vector<std::string>& from_names,
                                                   const std::unordered_set<std::string>& node_ids,
                                                   const std::string& pipeline_id) {
    if (!qualifier) return std::nullopt;
    if (node_ids.contains(*qualifier)) return step_dataset_id(pipeline_id, *qualifier);
    if (std::find(from_names.begin(), from_names.end(), *qualifier) != from_names.end()) return *qualifier;
    return std::nullopt;
}

std::vector<ColumnLineageEdge> extract_from_spec(const std::string& pipeline_id, const Json& spec) {
    std::vector<ColumnLineageEdge> edges;
    const Json* nodes = member(spec, "nodes");
    if (!nodes || !nodes->is_array()) return edges;

    std::unordered_set<std::string> node_ids;
    for (const Json& node : *nodes)
        if (auto id = text_member(node, "id")) node_ids.insert(*id);
    UpstreamMap upstream;
    if (const Json* list = member(spec, "edges"); list && list->is_array())
        for (const Json& edge : *list) {
            auto from = text_member(edge, "from"), to = text_member(edge, "to");
            if (from && to) upstream[*to].push_back(*from);
        }
    std::optional<std::string> fallback;
    if (const Json* sources = member(spec, "source_dataset_ids"); sources && sources->is_array())
        for (const Json& source : *sources)
            if (source.is_string()) {
                fallback = source.get<std::string>();
                break;
            }

    for (const Json& node : *nodes) {
        const std::string step = trimmed_member(node, "id");
        if (step.empty()) continue;
        const std::string kind = text_member(node, "kind").value_or("sql");
        std::optional<std::string> up = fallback;
        if (auto it = upstream.find(step); it != upstream.end() && !it->second.empty())
            up = step_dataset_id(pipeline_id, it->second.front());
        if (kind == "transform") column_map_edges(pipeline_id, step, node, up, edges);
        else if (kind == "sql") sql_edges(pipeline_id, step, node, node_ids, up, edges);
    }
    return edges;
}

}  // namespace varnoth::graph_index
