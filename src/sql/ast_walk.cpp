/*
 * Walks the syntax tree of one query and records the CTEs, SELECT scopes with their sources,
 * column references and function calls it meets, as flat lists. The entry point checks the
 * statement and hands its node to a walker, whose query, FROM and expression readers call one
 * another as subqueries nest. A context passed down tells an expression its scope and clause. FROM
 * is read before the other clauses of a SELECT, since column records count the sources found so
 * far. Visible CTE names and lambda parameters are stacks, cut back to their earlier length on the
 * way out.
 */
#include "sql/ast_walk.hpp"

#include "common/error.hpp"
#include "sql/ast_document.hpp"
#include "sql/text_case.hpp"

#include <algorithm>
#include <unordered_set>

namespace varnoth::sql {
namespace {

using simdjson::dom::element;


// BigQuery writes date parts as bare keywords: DATE_TRUNC(d, MONTH), DATE_DIFF(a, b, DAY).
bool is_date_function(std::string_view name) {
    // Entries are lower case and the lookup is exact, so the caller must pass a lowered name.
    static const std::unordered_set<std::string_view> names = {
        "date_trunc", "datetime_trunc", "timestamp_trunc", "time_trunc", "date_diff", "datetime_diff",
        "timestamp_diff", "time_diff", "datediff", "date_add", "date_sub", "datetime_add", "datetime_sub",
        "timestamp_add", "timestamp_sub", "dateadd", "last_day", "extract", "date_part", "datepart"};
    return names.count(name) > 0;
}

bool is_date_part_keyword(std::string_view lowered) {
    static const std::unordered_set<std::string_view> parts = {
        "microsecond", "millisecond", "second", "minute", "hour", "day", "dayofweek", "dayofyear", "week",
        "isoweek", "month", "quarter", "year", "isoyear", "date", "datetime", "time"};
    return parts.count(lowered) > 0;
}

// What an expression inherits from the place it stands in. Braced initialisers fill it by
// position, as in {scope, Clause::Pivot, true}, so swapping the two bool fields would silently
// change their meaning. The scope is an index, not a reference, because nested queries append to
// the scope list and that may move its elements.
struct Context {
    size_t scope = 0;
    Clause clause = Clause::Select;
    bool in_modifier = false;
    bool in_window_spec = false;
    size_t sources_in_view = 0;
};

class Walker {
public:
    QueryReferences out;

    void query(element node, bool in_expression, bool in_order_by) {
        // This query's CTE names are pushed on top of those of the enclosing queries, which stay
        // visible inside it. Cutting back to the mark at the end hides them from siblings, such as
        // the other side of a UNION.
        const size_t visible_mark = visible_ctes_.size();
        // A MATERIALIZED CTE wraps the statement in CTE_NODEs that repeat the CTE bodies; the
        // innermost child carries the whole map, so read each name once.
        std::vector<element> maps;
        // For a CTE_NODE around a CTE_NODE around a SELECT_NODE, the loop stops at the SELECT_NODE
        // with the wrappers' maps gathered, outermost first. A wrapper without a child ends the
        // loop too, and query_body then records nothing for it.
        element body = node;
        while (ast_text(body, "type") == "CTE_NODE") {
            element map, child;
            if (ast_member(body, "cte_map", map)) maps.push_back(map);
            if (!ast_member(body, "child", child)) break;
            body = child;
        }
        element own_map;
        if (ast_member(body, "cte_map", own_map)) maps.push_back(own_map);
        std::vector<std::string> seen;
        for (element map : maps) {
            element entries;
            if (!ast_member(map, "map", entries) || !entries.is_array()) continue;
            for (element entry : entries.get_array()) {
                std::string name(ast_text(entry, "key"));
                if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
                seen.push_back(name);
                // Visible to its own body (recursive CTEs), the later CTEs and the query body.
                visible_ctes_.push_back(lower_unicode(name));
                out.ctes.push_back({name, in_expression});
                element cte_node;
                // A step missing anywhere in this chain surfaces as an error code from get(), so
                // the body is skipped while the name stays recorded.
                if (entry["value"]["query"]["node"].get(cte_node) == simdjson::SUCCESS)
                    query(cte_node, in_expression, in_order_by);
            }
        }
        // The body comes after the CTE bodies, so in `WITH a AS (SELECT 1) SELECT * FROM a` scope
        // 0 is the CTE's SELECT and scope 1 the outer one. Scope numbers follow the walk, not the
        // nesting depth.
        query_body(body, in_expression, in_order_by);
        visible_ctes_.resize(visible_mark);
    }

    // Objects with a class are expressions and are dispatched by it; objects without one are plain
    // containers, searched for expressions inside. A class not named here falls through to the
    // generic member visit, so its operands are still found.
    void expr(element e, const Context& ctx) {
        if (e.is_array()) {
            for (element item : e.get_array()) expr(item, ctx);
            return;
        }
        if (!e.is_object()) return;
        std::string_view cls = ast_text(e, "class");
        if (cls.empty()) {
            members(e, ctx);
            return;
        }
        if (cls == "COLUMN_REF") return column(e, ctx, false);
        // The descent ends at these, so a star adds no column reference.
        if (cls == "CONSTANT" || cls == "PARAMETER" || cls == "POSITIONAL_REFERENCE" || cls == "DEFAULT" ||
            cls == "STAR")
            return;
        if (cls == "LAMBDA") return lambda(e, ctx);
        if (cls == "SUBQUERY") {
            element child, node;
            // The x of `x IN (SELECT ...)` belongs to the outer query, so it keeps the outer
            // context, while the subquery opens scopes of its own.
            if (ast_member(e, "child", child)) expr(child, ctx);
            if (e["subquery"]["node"].get(node) == simdjson::SUCCESS)
                query(node, true, ctx.clause == Clause::OrderBy || out.scopes[ctx.scope].in_order_by);
            return;
        }
        if (cls == "FUNCTION") return function(e, ctx);
        if (cls == "WINDOW") return window(e, ctx);
        std::string_view type = ast_text(e, "type");
        // In `a[b]` the first child is the value being indexed and keeps the context as it is; the
        // subscripts after it are marked as modifiers.
        if (cls == "OPERATOR" && (type == "ARRAY_EXTRACT" || type == "ARRAY_SLICE")) {
            element children;
            if (!ast_member(e, "children", children) || !children.is_array()) return;
            bool first = true;
            for (element child : children.get_array()) {
                expr(child, first ? ctx : modifier(ctx));
                first = false;
            }
            return;
        }
        members(e, ctx);
    }

private:
    // Works on a copy, so the caller's context stays unmarked for the siblings it visits next.
    static Context modifier(Context ctx) {
        ctx.in_modifier = true;
        return ctx;
    }

    void query_body(element node, bool in_expression, bool in_order_by) {
        std::string_view type = ast_text(node, "type");
        if (type == "SELECT_NODE") return select(node, in_expression, in_order_by);
        if (type == "SET_OPERATION_NODE" || type == "RECURSIVE_CTE_NODE") {
            element side;
            // Both sides go back through query, not query_body, because a side may carry its own
            // CTEs or be another set operation.
            if (ast_member(node, "left", side)) query(side, in_expression, in_order_by);
            if (ast_member(node, "right", side)) query(side, in_expression, in_order_by);
            element modifiers;
            if (ast_member(node, "modifiers", modifiers) && modifiers.is_array() && modifiers.get_array().size() > 0) {
                // ORDER BY of a set operation: names the output columns, belongs to no SELECT.
                size_t scope = new_scope(in_expression, true);
                // For `SELECT a FROM t UNION SELECT b FROM u ORDER BY a` the sides are scopes 0
                // and 1, and the ORDER BY gets scope 2, which has no sources. Without modifiers no
                // such scope is added.
                expr(modifiers, Context{scope, Clause::OrderBy});
            }
        }
    }

    size_t new_scope(bool in_expression, bool in_order_by) {
        out.scopes.push_back(SelectScope{{}, in_expression, in_order_by});
        return out.scopes.size() - 1;
    }

    void select(element node, bool in_expression, bool in_order_by) {
        const size_t scope = new_scope(in_expression, in_order_by);
        element part;
        // Must come first: column() stores the number of sources in the scope, so `SELECT a FROM
        // t, u` records 2 for a. Walked after the select list, it would record 0.
        if (ast_member(node, "from_table", part)) source(part, scope);
        auto walk = [&](const char* key, Clause clause) {
            element value;
            if (ast_member(node, key, value)) expr(value, Context{scope, clause});
        };
        walk("select_list", Clause::Select);
        walk("where_clause", Clause::Where);
        walk("group_expressions", Clause::GroupBy);
        walk("having", Clause::Having);
        walk("qualify", Clause::Qualify);
        walk("modifiers", Clause::OrderBy);
    }

    void source(element ref, size_t scope) {
        std::string_view type = ast_text(ref, "type");
        Source src;
        src.alias = std::string(ast_text(ref, "alias"));
        const bool in_expression = out.scopes[scope].in_expression_subquery;
        const bool in_order_by = out.scopes[scope].in_order_by;
        element part;
        if (type == "EMPTY") return;
        if (type == "BASE_TABLE") {
            src.kind = SourceKind::Table;
            src.table = {std::string(ast_text(ref, "catalog_name")), std::string(ast_text(ref, "schema_name")),
                         std::string(ast_text(ref, "table_name"))};
            // A qualified name such as main.a never refers to a CTE, even when a CTE called a is
            // visible.
            src.cte = src.table.catalog.empty() && src.table.schema.empty() && is_visible_cte(src.table.name);
            out.scopes[scope].sources.push_back(std::move(src));
        } else if (type == "JOIN") {
            // A join adds no source itself; its sides are flattened into the scope from left to
            // right. In `a JOIN b ON p JOIN c ON q` the inner join is the left side, so columns in
            // p see 2 sources and those in q see 3.
            if (ast_member(ref, "left", part)) source(part, scope);
            if (ast_member(ref, "right", part)) source(part, scope);
            if (ast_member(ref, "condition", part))
                expr(part, Context{scope, Clause::JoinCondition, false, false, out.scopes[scope].sources.size()});
        } else if (type == "SUBQUERY") {
            src.kind = SourceKind::Subquery;
            out.scopes[scope].sources.push_back(std::move(src));
            // A subquery in FROM is not an expression itself, so it passes on the flags of the
            // SELECT around it instead of setting them.
            if (ref["subquery"]["node"].get(part) == simdjson::SUCCESS) query(part, in_expression, in_order_by);
        } else if (type == "TABLE_FUNCTION") {
            src.kind = SourceKind::TableFunction;
            element fn;
            const bool has_function = ast_member(ref, "function", fn);
            if (has_function) {
                src.function = std::string(ast_text(fn, "function_name"));
                out.functions.push_back({std::string(ast_text(fn, "schema")), src.function, true});
            }
            out.scopes[scope].sources.push_back(std::move(src));
            if (has_function && ast_member(fn, "children", part)) expr(part, Context{scope, Clause::FromFunction, true});
        } else if (type == "PIVOT") {
            src.kind = SourceKind::Pivot;
            // The pivot and the table it reads both land in this scope, the pivot first, so a
            // pivot over t counts as two sources.
            out.scopes[scope].sources.push_back(std::move(src));
            if (ast_member(ref, "source", part)) source(part, scope);
            if (ast_member(ref, "aggregates", part)) expr(part, Context{scope, Clause::Pivot, true});
            if (ast_member(ref, "pivots", part)) expr(part, Context{scope, Clause::Pivot, true});
        } else if (type == "EXPRESSION_LIST") {
            src.kind = SourceKind::Values;
            out.scopes[scope].sources.push_back(std::move(src));
            if (ast_member(ref, "values", part)) expr(part, Context{scope, Clause::Values, true});
        } else if (type == "SHOW_REF") {
            src.kind = SourceKind::Show;
            out.scopes[scope].sources.push_back(std::move(src));
        } else {
            src.kind = SourceKind::Other;
            out.scopes[scope].sources.push_back(std::move(src));
            // An unknown kind of source is still searched, so columns and subqueries inside it are
            // recorded.
            members(ref, Context{scope, Clause::FromFunction, true});
        }
    }

    bool is_visible_cte(const std::string& name) const {
        std::string lowered = lower_unicode(name);
        return std::find(visible_ctes_.begin(), visible_ctes_.end(), lowered) != visible_ctes_.end();
    }

    void column(element e, const Context& ctx, bool date_part_position) {
        element names;
        if (!ast_member(e, "column_names", names) || !names.is_array()) return;
        ColumnRef ref;
        for (element part : names.get_array()) {
            std::string_view text;
            if (part.get(text) == simdjson::SUCCESS) ref.parts.emplace_back(text);
        }
        if (ref.parts.empty()) return;
        // A bare name that matches a lambda parameter in force refers to no source, so it is left
        // out.
        if (ref.parts.size() == 1 &&
            std::find(lambda_params_.begin(), lambda_params_.end(), ref.parts[0]) != lambda_params_.end())
            return;
        ref.scope = ctx.scope;
        ref.clause = ctx.clause;
        ref.in_modifier = ctx.in_modifier;
        ref.in_window_spec = ctx.in_window_spec;
        // In `DATE_TRUNC(d, MONTH)` both arguments arrive with date_part_position set, but only
        // MONTH is a keyword and gets the flag. The reference is recorded either way, which leaves
        // the decision to the reader of the list.
        ref.date_part_argument = date_part_position && ref.parts.size() == 1 && is_date_part_keyword(lower_unicode(ref.parts[0]));
        // A join condition uses the count taken when its two sides had been read, as later joins
        // may still add sources to the scope; other clauses take the current size.
        ref.sources_in_view = ctx.clause == Clause::JoinCondition ? ctx.sources_in_view : out.scopes[ctx.scope].sources.size();
        out.columns.push_back(std::move(ref));
    }

    void function(element e, const Context& ctx) {
        std::string name(ast_text(e, "function_name"));
        out.functions.push_back({std::string(ast_text(e, "schema")), name, false});
        const bool date_function = is_date_function(lower_unicode(name));
        element part;
        if (ast_member(e, "children", part) && part.is_array()) {
            for (element child : part.get_array()) {
                // Column arguments bypass expr because the date-part position applies to direct
                // arguments alone; a column nested in another expression takes the normal route.
                if (date_function && ast_text(child, "class") == "COLUMN_REF")
                    column(child, ctx, true);
                else
                    expr(child, ctx);
            }
        }
        if (ast_member(e, "filter", part)) expr(part, ctx);
        if (ast_member(e, "order_bys", part)) expr(part, modifier(ctx));
    }

    void window(element e, const Context& ctx) {
        out.functions.push_back({std::string(ast_text(e, "schema")), std::string(ast_text(e, "function_name")), false});
        Context spec = ctx;
        spec.in_window_spec = true;
        // Members are routed by key: in `sum(x) OVER (PARTITION BY g ORDER BY d)` x keeps the
        // plain context, while g and d are marked as part of the window specification. Keys not
        // listed are not visited.
        for (auto [key, value] : e.get_object()) {
            if (key == "children" || key == "filter_expr" || key == "offset_expr" || key == "default_expr")
                expr(value, ctx);
            else if (key == "partitions" || key == "orders" || key == "start_expr" || key == "end_expr")
                expr(value, spec);
            else if (key == "arg_orders")
                expr(value, modifier(ctx));
        }
    }

    void lambda(element e, const Context& ctx) {
        // Parameters are stacked, so the body of a nested lambda also sees the outer ones. In `x
        // -> x + y` x is skipped and y is recorded; after the resize x is an ordinary column name
        // again.
        const size_t mark = lambda_params_.size();
        element lhs;
        if (ast_member(e, "lhs", lhs)) collect_lambda_params(lhs);
        element body;
        if (ast_member(e, "expr", body)) expr(body, ctx);
        lambda_params_.resize(mark);
    }

    void collect_lambda_params(element lhs) {
        element names, children;
        if (ast_member(lhs, "column_names", names) && names.is_array()) {
            for (element n : names.get_array()) {
                std::string_view text;
                if (n.get(text) == simdjson::SUCCESS) lambda_params_.emplace_back(text);
            }
        } else if (ast_member(lhs, "children", children) && children.is_array()) {
            for (element child : children.get_array()) collect_lambda_params(child);  // (x, y) -> ...
        }
    }

    // Any other node: visit every member that can hold an expression or a query.
    void members(element e, const Context& ctx) {
        if (!e.is_object()) return;
        for (auto [key, value] : e.get_object()) {
            if (!value.is_object() && !value.is_array()) continue;
            if (key == "cast_type" || key == "return_type") continue;
            element node;
            // A query is recognised by a type ending in _NODE, or by a wrapper holding a "node"
            // member. Both must be caught before expr, which would walk a SELECT's clauses without
            // opening a scope for them.
            if (value.is_object() && !ast_text(value, "type").empty() && ast_text(value, "type").ends_with("_NODE")) {
                query(value, true, ctx.clause == Clause::OrderBy);
            } else if (value.is_object() && ast_member(value, "node", node)) {
                query(node, true, ctx.clause == Clause::OrderBy);
            } else {
                expr(value, ctx);
            }
        }
    }

    std::vector<std::string> visible_ctes_;    // lower-cased
    std::vector<std::string> lambda_params_;
};

}  // namespace

// Empty parts leave no stray dot: an empty catalog with schema s and name t gives "s.t", and a
// name alone gives "t".
std::string TableName::dotted() const {
    std::string out;
    for (const std::string* part : {&catalog, &schema, &name}) {
        if (part->empty()) continue;
        if (!out.empty()) out += '.';
        out += *part;
    }
    return out;
}

QueryReferences walk_references(const ParsedSql& parsed, size_t i) {
    // The index is zero-based but messages count from one, so i = 0 is reported as statement 1.
    // The range test has to stand before kinds[i] is read.
    if (!parsed.ast || i >= parsed.kinds.size() || parsed.kinds[i] != StatementKind::Query)
        throw Error("SQL walk: statement " + std::to_string(i + 1) + " is not a query");
    element node;
    if (parsed.ast->statements.at(i)["node"].get(node) != simdjson::SUCCESS)
        throw Error("SQL walk: statement " + std::to_string(i + 1) + " has no AST node");
    Walker walker;
    walker.query(node, false, false);
    // A member is not moved implicitly on return, so without std::move all the lists would be
    // copied.
    return std::move(walker.out);
}

}  // namespace varnoth::sql
