/*
 * Turns the table and column references collected from a parsed query into repair hints by
 * comparing normalized names with the schema index. The table check walks the FROM items of the
 * scopes. The column check walks the column references and builds a ScopeResolution for a scope
 * when a reference first needs it. A column is reported only when it can be tied to one schema
 * table; otherwise it is passed over. Neither check looks at `readable`: against an index with
 * nothing in it, the table check reports every name it visits that is not a CTE.
 */
#include "nl2sql/reference_check.hpp"

#include <algorithm>

namespace varnoth {
namespace {

constexpr size_t kListedNames = 8;

// A named table's candidates: its normalized dotted name and that name's last segment.
std::vector<std::string> candidates(const sql::TableName& table) {
    // "Public.Orders" gives {"public.orders", "orders"}; an undotted name appears twice. The full
    // name comes first so that add_table prefers an exact match to one by last segment.
    std::string full = normalize_sql_identifier(table.dotted());
    if (full.empty()) return {};
    std::string last(last_segment(full));
    std::vector<std::string> out{full};
    if (!last.empty()) out.push_back(std::move(last));
    return out;
}

// Sorting before the cut makes the text repeatable, since the callers' names come out of unordered
// sets.
std::string first_sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    if (names.size() > kListedNames) names.resize(kListedNames);
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// The table check passes true: it skips scopes inside expression subqueries, so a CTE declared
// there must not excuse a name in an outer FROM. The column check passes false because it visits
// those subqueries too.
NameSet normalized_cte_names(const sql::QueryReferences& refs, bool outside_expressions_only) {
    NameSet names;
    for (const auto& cte : refs.ctes) {
        if (outside_expressions_only && cte.in_expression_subquery) continue;
        std::string name = normalize_sql_identifier(cte.name);
        if (!name.empty()) names.insert(std::move(name));
    }
    return names;
}

// What one SELECT's FROM items resolve to, item by item (an ON condition sees only the items
// before it).
class ScopeResolution {
public:
    ScopeResolution(const sql::SelectScope& scope, const SchemaIndex& schema) {
        // Entry n of each vector describes the first n FROM items, so entry 0 is the empty view.
        // For orders joined to a derived table, opaque_ becomes {false, false, true}: a reference
        // that sees only orders can still be checked.
        opaque_.push_back(false);
        single_table_.push_back(nullptr);
        distinct_.push_back(0);
        std::vector<const std::string*> tables;
        bool opaque = false;
        for (size_t k = 0; k < scope.sources.size(); ++k) {
            const sql::Source& source = scope.sources[k];
            const std::string* resolved = source.kind == sql::SourceKind::Table && !source.cte
                                              ? add_table(source, k, schema)
                                              : nullptr;
            // One unresolved item makes this view and every larger one opaque, because a bare
            // column could come from that item.
            if (!resolved) {
                opaque = true;
            } else if (std::none_of(tables.begin(), tables.end(), [&](auto* t) { return *t == *resolved; })) {
                tables.push_back(resolved);
            }
            opaque_.push_back(opaque);
            distinct_.push_back(tables.size());
            single_table_.push_back(tables.size() == 1 ? tables[0] : nullptr);
        }
    }

    bool opaque(size_t in_view) const { return opaque_[in_view]; }
    // The one table in view, or nullptr when there are none or several.
    const std::string* single_table(size_t in_view) const { return single_table_[in_view]; }
    // The table a qualifier stands for among the first `in_view` items.
    const std::string* qualifier(const std::string& name, size_t in_view) const {
        auto it = qualifiers_.find(name);
        if (it == qualifiers_.end()) return nullptr;
        const std::string* found = nullptr;
        for (const auto& [index, table] : it->second)
            if (index < in_view) found = &table;  // a later mapping replaces an earlier one
        // Points into qualifiers_, so the result is valid only as long as this object.
        return found;
    }

private:
    const std::string* add_table(const sql::Source& source, size_t k, const SchemaIndex& schema) {
        std::vector<std::string> names = candidates(source.table);
        auto hit = std::find_if(names.begin(), names.end(), [&](const auto& n) { return schema.columns.count(n); });
        if (hit == names.end()) return nullptr;
        const std::string table = *hit;
        std::string alias = normalize_sql_identifier(source.alias);
        // With public.orders in the schema, `FROM public.orders o` makes o, orders and
        // public.orders all lead to that table.
        if (!alias.empty()) map(alias, k, table);
        map(std::string(last_segment(table)), k, table);
        for (const auto& name : names) map(name, k, table);
        // Returns the address of the map's own key, not of the local copy, so the schema index
        // must outlive this object.
        return &schema.columns.find(table)->first;
    }

    void map(const std::string& key, size_t k, const std::string& table) { qualifiers_[key].emplace_back(k, table); }

    std::vector<bool> opaque_;
    std::vector<const std::string*> single_table_;
    std::vector<size_t> distinct_;
    std::unordered_map<std::string, std::vector<std::pair<size_t, std::string>>> qualifiers_;
};

// Bare names are checked only in these three clauses; elsewhere a name may be a select-list alias
// rather than a column.
bool checks_bare_names(const sql::ColumnRef& ref) {
    bool clause = ref.clause == sql::Clause::Select || ref.clause == sql::Clause::Where ||
                  ref.clause == sql::Clause::JoinCondition;
    return clause && !ref.in_modifier && !ref.date_part_argument;
}

}  // namespace

std::optional<std::string> unknown_tables_hint(const sql::QueryReferences& refs, const SchemaIndex& schema) {
    const NameSet ctes = normalized_cte_names(refs, true);
    std::vector<std::string> unknown;
    NameSet seen;
    for (const auto& scope : refs.scopes) {
        if (scope.in_expression_subquery || scope.in_order_by) continue;  // only FROM/JOIN items count
        for (const auto& source : scope.sources) {
            if (source.kind != sql::SourceKind::Table) continue;
            // Each candidate must be known by itself: with only public.users in the schema,
            // other.users is reported although its last segment is known. `seen` keeps a repeated
            // name from being listed twice.
            for (auto& name : candidates(source.table)) {
                if (ctes.count(name) || schema.known_tables.count(name) || !seen.insert(name).second) continue;
                unknown.push_back(std::move(name));
            }
        }
    }
    if (unknown.empty()) return std::nullopt;
    std::string listed;
    for (const auto& name : unknown) listed += (listed.empty() ? "" : ", ") + name;
    std::vector<std::string> known(schema.known_tables.begin(), schema.known_tables.end());
    return "Unknown table reference(s): " + listed + ". Known schema tables include: " + first_sorted(known);
}

std::optional<std::string> unknown_columns_hint(const sql::QueryReferences& refs, const SchemaIndex& schema) {
    const NameSet ctes = normalized_cte_names(refs, false);
    std::vector<std::optional<ScopeResolution>> scopes(refs.scopes.size());
    NameSet unknown;
    for (const auto& ref : refs.columns) {
        const sql::SelectScope& scope = refs.scopes[ref.scope];
        // Sort keys may name select-list aliases, so nothing in an ORDER BY is judged; window
        // specifications are left out as well.
        if (scope.in_order_by || ref.clause == sql::Clause::OrderBy || ref.in_window_spec) continue;
        if (!scopes[ref.scope]) scopes[ref.scope].emplace(scope, schema);
        const ScopeResolution& resolution = *scopes[ref.scope];
        // The clamp keeps in_view within the vectors of ScopeResolution, which hold one entry more
        // than there are sources.
        const size_t in_view = std::min(ref.sources_in_view, scope.sources.size());
        if (ref.parts.size() == 1) {
            if (!checks_bare_names(ref) || resolution.opaque(in_view)) continue;
            // With several tables in view this is null and the name is skipped, as it could belong
            // to any of them. A self join still counts as one table.
            const std::string* table = resolution.single_table(in_view);
            std::string name = normalize_sql_identifier(ref.parts[0]);
            if (table && !name.empty() && !schema.columns.at(*table)->count(name)) unknown.insert(std::move(name));
            continue;
        }
        // Only the last two parts matter: public.orders.id is checked as column id of qualifier
        // orders.
        std::string qualifier = normalize_sql_identifier(ref.parts[ref.parts.size() - 2]);
        std::string column = normalize_sql_identifier(ref.parts.back());
        if (qualifier.empty() || column.empty() || ctes.count(qualifier)) continue;
        const std::string* table = resolution.qualifier(qualifier, in_view);
        // A qualifier this scope does not map may still name a schema table, for instance one of
        // an outer query. An alias that matches nothing leaves `table` null and goes unreported. A
        // non-null `table` is a key of schema.columns, so at() finds it.
        if (!table && schema.columns.count(qualifier)) table = &qualifier;
        if (table && !schema.columns.at(*table)->count(column)) unknown.insert(qualifier + "." + column);
    }
    if (unknown.empty()) return std::nullopt;
    return "Unknown column reference(s): " + first_sorted({unknown.begin(), unknown.end()}) +
           ". Ensure columns exist in the selected schema tables.";
}

}  // namespace varnoth
