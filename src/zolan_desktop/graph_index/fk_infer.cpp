/*
 * Guesses join keys between tables from the schema's JSON text. The text is first reduced to table
 * and column names, then two passes over that list offer keys to one collector, which drops exact
 * repeats and keeps the order of arrival. The pass that matches column names to table names runs
 * before the one that pairs equal column names, so where both find the same key the more confident
 * one stays. Comparisons ignore ASCII case, while the results carry the schema's own spelling.
 */
#include "graph_index/fk_infer.hpp"

#include "common/ascii_case.hpp"
#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

namespace varnoth::graph_index {

namespace {

struct TableColumns {
    std::string name;
    std::vector<std::string> columns;
};

// A later table of the same name replaces the earlier one's columns but keeps its place.
std::vector<TableColumns> read_tables(const std::string& schema_json) {
    // Each level is checked for its JSON type before use, so a malformed entry is skipped alone
    // and its neighbours still count. A table whose columns are missing or not an array stays in
    // the list with no columns.
    std::vector<TableColumns> tables;
    const auto doc = parse_json_or_discarded<nlohmann::json>(schema_json);
    if (doc.is_discarded() || !doc.is_object()) return tables;
    const auto it = doc.find("tables");
    if (it == doc.end() || !it->is_array()) return tables;
    for (const auto& table : *it) {
        if (!table.is_object()) continue;
        const auto name = table.find("name");
        if (name == table.end() || !name->is_string()) continue;
        TableColumns entry{name->get<std::string>(), {}};
        const auto columns = table.find("columns");
        if (columns != table.end() && columns->is_array())
            for (const auto& column : *columns) {
                if (!column.is_object()) continue;
                const auto column_name = column.find("name");
                if (column_name != column.end() && column_name->is_string())
                    entry.columns.push_back(column_name->get<std::string>());
            }
        bool replaced = false;
        for (auto& existing : tables)
            if (existing.name == entry.name) {
                existing.columns = std::move(entry.columns);
                replaced = true;
            }
        if (!replaced) tables.push_back(std::move(entry));
    }
    return tables;
}

// The table a key column names: customer_id, customerid and customer_key give customer.
std::optional<std::string> base_of(const std::string& lower) {
    std::string base;
    // The _id test must come before the plain id test, or customer_id would give "customer_" with
    // its underscore. The length of at least 5 keeps short words such as "paid" from being read as
    // keys.
    if (lower.ends_with("_id")) base = lower.substr(0, lower.size() - 3);
    else if (lower.size() >= 5 && lower.ends_with("id")) base = lower.substr(0, lower.size() - 2);
    else if (lower.ends_with("_key")) base = lower.substr(0, lower.size() - 4);
    else return std::nullopt;
    // A column called just "_id" or "_key" names no table.
    if (base.empty()) return std::nullopt;
    return base;
}

const std::string* first_column_named(const TableColumns& table, std::string_view name) {
    for (const auto& column : table.columns)
        if (text::equals_ignoring_ascii_case(column, name)) return &column;
    return nullptr;
}

// Picks the column a key points to: the usual primary key names in this order of preference,
// whatever the column order, then a column named like the referencing one. Null means the table
// offers nothing to join on.
const std::string* target_column(const TableColumns& table, const std::string& referencing) {
    for (std::string_view key : {"id", "pk", "primary_key"})
        if (const auto* column = first_column_named(table, key)) return column;
    return first_column_named(table, referencing);
}

// Names so common that two tables sharing them says nothing about a relation. Expects lower-case
// input. Only the shared-column pass asks this.
bool is_generic_column(const std::string& lower) {
    static const std::set<std::string, std::less<>> generic = {
        "id",     "name",     "type",       "value",      "notes",      "status",
        "metadata", "created_at", "updated_at", "deleted_at", "description"};
    return generic.count(lower) > 0;
}

// Gathers keys in order and ignores a repeat of the same four names, whatever its reason or
// confidence; the first offer wins. Direction counts, so the reverse of a known key is a new one.
class Collector {
public:
    void offer(InferredFk fk) {
        if (seen_.emplace(fk.from_table, fk.from_column, fk.to_table, fk.to_column).second)
            result_.push_back(std::move(fk));
    }
    std::vector<InferredFk> take() { return std::move(result_); }

private:
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen_;
    std::vector<InferredFk> result_;
};

void name_pattern_keys(const std::vector<TableColumns>& tables, Collector& out) {
    for (const auto& table : tables)
        for (const auto& column : table.columns) {
            const auto base = base_of(text::ascii_lower(column));
            if (!base) continue;
            // Tries the base as it is, then its plural and suffixed forms: customer_id looks for
            // customer, customers, customer_tbl and customer_table.
            for (const std::string& candidate : {*base, *base + "s", *base + "_tbl", *base + "_table"}) {
                if (candidate == table.name) continue;
                const TableColumns* target = nullptr;
                for (const auto& other : tables)
                    if (text::equals_ignoring_ascii_case(other.name, candidate)) {
                        target = &other;
                        break;
                    }
                if (!target) continue;
                const std::string* key = target_column(*target, column);
                // A table without a usable key column doesn't end the search; the next candidate
                // name is tried. The first candidate that yields a key does, so a column gives at
                // most one key here.
                if (!key) continue;
                out.offer({table.name, column, target->name, *key,
                           "column `" + column + "` matches `<" + *base + ">_id` pattern", 0.75f});
                break;
            }
        }
}

void shared_column_keys(const std::vector<TableColumns>& tables, Collector& out) {
    // Visits each pair of tables once, so a shared column gives one key, from the earlier table to
    // the later one.
    for (std::size_t a = 0; a < tables.size(); ++a)
        for (std::size_t z = a + 1; z < tables.size(); ++z) {
            // Sets of lower-case names fold spellings that differ only in case and make the keys
            // of a pair come out in alphabetical order.
            std::set<std::string> names_a, names_z;
            for (const auto& column : tables[a].columns) names_a.insert(text::ascii_lower(column));
            for (const auto& column : tables[z].columns) names_z.insert(text::ascii_lower(column));
            for (const auto& name : names_a) {
                if (!names_z.count(name) || is_generic_column(name)) continue;
                // The lookups can't return null: each name was taken from the columns of that same
                // table. They recover the original spelling.
                const std::string& column_a = *first_column_named(tables[a], name);
                const std::string& column_z = *first_column_named(tables[z], name);
                out.offer({tables[a].name, column_a, tables[z].name, column_z,
                           "both tables have a column named `" + column_a + "`", 0.5f});
            }
        }
}

}  // namespace

std::vector<InferredFk> infer_soft_fks(const std::string& schema_json) {
    const auto tables = read_tables(schema_json);
    Collector out;
    // If orders.customer_id points to customers.customer_id because customers has no id column,
    // and orders is listed first, both passes find that key; this order leaves it at 0.75 instead
    // of 0.5.
    name_pattern_keys(tables, out);
    shared_column_keys(tables, out);
    return out.take();
}

}  // namespace varnoth::graph_index
