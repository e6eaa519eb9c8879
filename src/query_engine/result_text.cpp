/*
 * Holds rows as one comma-joined text plus the end offset of each, so measuring and cutting rows
 * take only offset arithmetic and no parsing.
 */
#include "query_engine/result_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

ResultText ResultText::from(const QueryResult& result) {
    ResultText text;
    text.columns = result.columns;
    text.row_ends.reserve(result.rows.size());
    for (const Row& row : result.rows) {
        if (!text.rows.empty()) text.rows += ',';
        write_row_json(text.rows, row);
        text.end_row();
    }
    return text;
}

size_t ResultText::row_size(size_t i) const {
    // In "[1],[22]" the ends are 3 and 8, so row 1 starts at 4 and is 4 bytes long.
    const size_t start = i == 0 ? 0 : row_ends[i - 1] + 1;  // past the separating comma
    return row_ends[i] - start;
}

void ResultText::keep_first_rows(size_t n) {
    if (n >= row_ends.size()) return;
    // Cutting at a row's end also drops the comma after it; n == 0 has no previous end to look up.
    rows.resize(n == 0 ? 0 : row_ends[n - 1]);
    row_ends.resize(n);
}

void ResultText::write_json(std::string& out) const {
    out += "{\"columns\":";
    out += compact_json(Json(columns));
    out += ",\"rows\":[";
    out += rows;
    out += "],\"row_count\":";
    out += std::to_string(row_ends.size());
    out += '}';
}

Json ResultText::to_json() const {
    Json j = Json::object();
    j["columns"] = columns;
    j["rows"] = Json::parse("[" + rows + "]");
    j["row_count"] = row_ends.size();
    return j;
}

}  // namespace varnoth
