/*
 * Walks a row-wise result once per column, up to the widest row, and sends each cell to the
 * visitor by its kind.
 */
#include "query_engine/column_visitor.hpp"

#include <algorithm>

namespace varnoth {

void visit_columns(const QueryResult& result, ColumnVisitor& visitor) {
    size_t width = result.columns.size();
    // Rows may be wider than the column list, so begin_column can get an index without a name.
    for (const Row& row : result.rows) width = std::max(width, row.size());
    visitor.begin(result.columns, result.rows.size());
    for (size_t k = 0; k < width; ++k) {
        visitor.begin_column(k);
        for (const Row& row : result.rows) {
            if (k >= row.size()) continue;  // a short row has no such cell
            if (row[k].is_null()) visitor.null();
            else if (row[k].is_string()) visitor.text(row[k].get_ref<const std::string&>());
            else visitor.value(row[k]);
        }
    }
}

}  // namespace varnoth
