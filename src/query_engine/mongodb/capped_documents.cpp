#include "query_engine/mongodb/capped_documents.hpp"

#include "query_engine/mongodb/bson_json.hpp"
#include "query_engine/mongodb/documents.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <string_view>
#include <type_traits>

namespace varnoth::mongo {

namespace {

constexpr int64_t kNullLength = 4;  // "null"

}  // namespace

uint64_t CappedStarRows::text_length(const Json& value) {
    scratch_.clear();
    writer_.write(value);
    return scratch_.size();
}

// `rows` rows of `width` columns: each "[" and "]", a comma between cells and a null in each,
// with `present` for the values that stand in place of nulls.
uint64_t CappedStarRows::total_at(uint64_t rows, uint64_t width, int64_t present) {
    return static_cast<uint64_t>(static_cast<int64_t>(rows * (1 + (1 + kNullLength) * width)) + present);
}

bool CappedStarRows::take(const bson_t* document) {
    if (counter_.rows_full()) {
        counter_.more_rows();
        return false;
    }
    // The document's fields, the first of each name (as build_result reads them).
    Json id = nullptr;
    std::vector<std::pair<std::string_view, Json>> fields;
    std::set<std::string_view> names;
    int64_t present = 0;
    uint64_t new_names = 0;
    bson_iter_t it;
    if (bson_iter_init(&it, document)) {
        while (bson_iter_next(&it)) {
            const std::string_view name = bson_iter_key(&it);
            if (!names.insert(name).second) continue;
            if (name == "_id") {
                id = bson_to_json_val(&it);
                continue;
            }
            Json value = bson_to_json_val(&it);
            present += static_cast<int64_t>(text_length(value)) - kNullLength;
            if (field_numbers_.find(name) == field_numbers_.end()) ++new_names;
            fields.emplace_back(name, std::move(value));
        }
    }

    const uint64_t kept = rows_.size();
    const uint64_t width = field_numbers_.size();
    if (width + new_names == 0) {  // rows show their _id alone while no kept document has a field
        const uint64_t size = 2 + text_length(id);
        if (!counter_.keep(size)) return false;
        ids_total_ += size;
        ids_.push_back(std::move(id));
        rows_.emplace_back();
        return true;
    }
    const uint64_t before = width == 0 ? ids_total_ : total_at(kept, width, present_);
    const uint64_t after = total_at(kept + 1, width + new_names, present_ + present);
    if (after >= before) {
        if (!counter_.keep(after - before)) return false;
    } else {
        // The first field turns rows that showed their _id into rows of nulls, which can be
        // shorter: the count starts again from the new total, which fits as the old one did.
        CapCounter widened(caps_);
        widened.keep_fitting(kept);
        widened.keep(after);
        counter_ = widened;
    }
    ids_.clear();
    present_ += present;
    Fields kept_fields;
    kept_fields.reserve(fields.size());
    for (auto& [name, value] : fields) {
        const auto number = field_numbers_.emplace(std::string(name), field_numbers_.size()).first->second;
        kept_fields.emplace_back(number, std::move(value));
    }
    rows_.push_back(std::move(kept_fields));
    return true;
}

Capped<QueryResult> CappedStarRows::finish() {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    rows.reserve(rows_.size());
    if (field_numbers_.empty()) {
        if (!ids_.empty()) columns.push_back("_id");
        for (auto& id : ids_) rows.push_back(Row{std::move(id)});
    } else {
        std::vector<size_t> position(field_numbers_.size());
        for (const auto& [name, number] : field_numbers_) {  // by name, in byte order
            position[number] = columns.size();
            columns.push_back(name);
        }
        for (auto& fields : rows_) {
            Row row(columns.size(), Json(nullptr));
            for (auto& [number, value] : fields) row[position[number]] = std::move(value);
            rows.push_back(std::move(row));
        }
    }
    return counter_.finish(QueryResult::make(std::move(columns), std::move(rows)));
}

template <class Rows>
bool CappedDocuments<Rows>::take(const bson_t* document) {
    if (select_.select_all) return star_.take(document);
    return rows_.take(projected_row(select_, document));
}

template <class Rows>
Capped<Rows> CappedDocuments<Rows>::finish() {
    if (!select_.select_all) return rows_.finish(projection_columns(select_));
    Capped<QueryResult> capped = star_.finish();
    if constexpr (std::is_same_v<Rows, ResultText>) {
        return {ResultText::from(capped.result), capped.truncated, std::move(capped.truncation_reason)};
    } else {
        return capped;
    }
}

template class CappedDocuments<QueryResult>;
template class CappedDocuments<ResultText>;

}  // namespace varnoth::mongo
