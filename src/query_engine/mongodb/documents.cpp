#include "query_engine/mongodb/documents.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace varnoth::mongo {

namespace {

Json field_value(const bson_t* document, const std::string& field) {
    bson_iter_t it;
    // bson_iter_find_w_len compares the whole key, so "a.b" looks for a field named "a.b".
    if (bson_iter_init(&it, document) && bson_iter_find_w_len(&it, field.data(), static_cast<int>(field.size())))
        return bson_to_json_val(&it);
    return nullptr;
}

}  // namespace

std::vector<std::string> projection_columns(const mongo_sql::ParsedSelect& select) {
    std::vector<std::string> columns;
    for (const auto& [column, field] : select.projection) columns.push_back(column);
    return columns;
}

Row projected_row(const mongo_sql::ParsedSelect& select, const bson_t* document) {
    Row row;
    row.reserve(select.projection.size());
    for (const auto& [column, field] : select.projection) row.push_back(field_value(document, field));
    return row;
}

QueryResult build_result(const mongo_sql::ParsedSelect& select, const std::vector<BsonDoc>& documents) {
    std::vector<Row> rows;
    rows.reserve(documents.size());
    if (!select.select_all) {
        for (const auto& doc : documents) rows.push_back(projected_row(select, doc.get()));
        return QueryResult::make(projection_columns(select), std::move(rows));
    }
    std::set<std::string> names;  // std::string compares bytes
    for (const auto& doc : documents) {
        bson_iter_t it;
        if (!bson_iter_init(&it, doc.get())) continue;
        while (bson_iter_next(&it))
            if (std::string_view(bson_iter_key(&it)) != "_id") names.insert(bson_iter_key(&it));
    }
    if (names.empty() && !documents.empty()) names.insert("_id");
    std::vector<std::string> columns(names.begin(), names.end());
    for (const auto& doc : documents) {
        Row row;
        row.reserve(columns.size());
        for (const auto& field : columns) row.push_back(field_value(doc.get(), field));
        rows.push_back(std::move(row));
    }
    return QueryResult::make(std::move(columns), std::move(rows));
}

std::vector<ColumnInfo> infer_columns(const std::vector<BsonDoc>& sample) {
    std::map<std::string, std::string> types;  // field -> type name, sorted by bytes
    for (const auto& doc : sample) {
        bson_iter_t it;
        if (!bson_iter_init(&it, doc.get())) continue;
        while (bson_iter_next(&it)) {
            std::string key = bson_iter_key(&it);
            if (key == "_id") continue;
            std::string type = bson_type_name(bson_iter_type(&it));
            auto [slot, inserted] = types.emplace(key, type);
            if (!inserted && slot->second != type) slot->second = "mixed";
        }
    }
    std::vector<ColumnInfo> columns;
    for (auto& [name, type] : types) columns.push_back(ColumnInfo{name, type, true, {}, {}});
    if (columns.empty()) columns.push_back(ColumnInfo{"_id", "objectId", true, {}, {}});
    return columns;
}

BsonDoc filter_document(const mongo_sql::ParsedSelect& select) {
    BsonDoc filter(bson_new());
    if (!select.filter) return filter;
    const auto& [field, value] = *select.filter;
    const char* key = field.c_str();
    int key_length = static_cast<int>(field.size());
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                bson_append_null(filter.get(), key, key_length);
            else if constexpr (std::is_same_v<T, bool>)
                bson_append_bool(filter.get(), key, key_length, v);
            else if constexpr (std::is_same_v<T, int64_t>)
                bson_append_int64(filter.get(), key, key_length, v);
            else if constexpr (std::is_same_v<T, double>)
                bson_append_double(filter.get(), key, key_length, v);
            else
                bson_append_utf8(filter.get(), key, key_length, v.c_str(), static_cast<int>(v.size()));
        },
        value);
    return filter;
}

}  // namespace varnoth::mongo
