/*
 * Parses the schema JSON into sets of normalized names and keeps the most recently used results.
 * Schema names go through normalize_sql_identifier, and query names must go through it too or
 * lookups will miss. The cache is shared by all threads behind a mutex, and the indexes it hands
 * out are const.
 */
#include "nl2sql/schema_index.hpp"

#include "nl2sql/sql_blocks.hpp"
#include "sql/text_case.hpp"

#include <simdjson.h>

#include <list>
#include <mutex>

namespace varnoth {
namespace {

using simdjson::dom::element;

constexpr size_t kCachedSchemas = 8;

std::string_view trim_chars(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

// False for a non-object, a missing key or a value that is not a string. The view points into the
// parser's memory, so it must be copied before the parser goes away.
bool string_member(element e, const char* key, std::string_view& out) {
    return e.is_object() && e[key].get(out) == simdjson::SUCCESS;
}

std::shared_ptr<const SchemaIndex> build_index(std::string_view schema_json) {
    auto index = std::make_shared<SchemaIndex>();
    simdjson::dom::parser parser;
    element root;
    if (parser.parse(schema_json.data(), schema_json.size()).get(root) != simdjson::SUCCESS) return index;
    if (!root.is_object()) return index;
    simdjson::dom::element tables_member;
    if (root["tables"].get(tables_member) != simdjson::SUCCESS) {
        index->readable = true;  // no tables named: nothing to check against
        return index;
    }
    simdjson::dom::array tables;
    if (tables_member.get(tables) != simdjson::SUCCESS) return index;
    index->readable = true;
    for (element table : tables) {
        std::string_view name;
        if (!string_member(table, "name", name)) continue;
        // A table without a readable column array is still indexed, with an empty column set.
        auto columns = std::make_shared<NameSet>();
        simdjson::dom::array column_list;
        if (table["columns"].get(column_list) == simdjson::SUCCESS) {
            for (element column : column_list) {
                std::string_view column_name;
                if (!string_member(column, "name", column_name)) continue;
                std::string normalized = normalize_sql_identifier(column_name);
                if (!normalized.empty()) columns->insert(std::move(normalized));
            }
        }
        std::string normalized = normalize_sql_identifier(name);
        if (normalized.empty()) continue;
        std::string last(last_segment(normalized));
        index->known_tables.insert(normalized);
        // Both keys share one column set: public.orders is found as public.orders and as orders.
        index->columns[normalized] = columns;
        if (!last.empty()) {
            index->known_tables.insert(last);
            index->columns[last] = columns;
        }
    }
    return index;
}

}  // namespace

// Each quote character gets one pass, so the order shows: [Orders] becomes orders, but '"x"' keeps
// its double quotes because their pass runs while the single quotes are still outside. White space
// inside the quotes stays.
std::string normalize_sql_identifier(std::string_view name) {
    std::string_view s = trim_white(name);
    for (char c : {'"', '`', '[', ']', '\''}) s = trim_chars(s, c);
    return sql::lower_unicode(s);
}

std::string_view last_segment(std::string_view normalized) {
    size_t dot = normalized.rfind('.');
    return dot == std::string_view::npos ? normalized : normalized.substr(dot + 1);
}

std::shared_ptr<const SchemaIndex> schema_index(std::string_view schema_json) {
    static std::mutex mutex;
    static std::list<std::pair<std::string, std::shared_ptr<const SchemaIndex>>> recent;  // newest first
    {
        std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if (it->first != schema_json) continue;
            // Moves the hit to the front without copying, so the entry dropped at the limit is the
            // least recently used.
            recent.splice(recent.begin(), recent, it);
            return recent.front().second;
        }
    }
    // Built outside the lock so that a large schema does not hold up other threads; two threads
    // that miss together each build and insert an equal index.
    auto index = build_index(schema_json);
    std::lock_guard lock(mutex);
    recent.emplace_front(std::string(schema_json), index);
    // Callers still holding the evicted index keep it alive through their shared_ptr.
    if (recent.size() > kCachedSchemas) recent.pop_back();
    return index;
}

}  // namespace varnoth
