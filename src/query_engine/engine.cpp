/*
 * Fallback answers for engines that supply little beyond execute_query: the answer is read first,
 * then cut, counted or visited. The text, capped and column forms go through the virtual
 * execute_query_limited, so an engine overriding that one changes them too.
 */
#include "query_engine/engine.hpp"

namespace varnoth {

QueryResult QueryEngine::execute_query_limited(std::string_view sql, uint64_t max_rows,
                                               const CancelToken& cancel) const {
    QueryResult result = execute_query(sql, cancel);
    keep_first_rows(result, max_rows);
    return result;
}

ResultText QueryEngine::execute_query_text(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const {
    return ResultText::from(execute_query_limited(sql, max_rows, cancel));
}

Capped<QueryResult> QueryEngine::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                      const CancelToken& cancel) const {
    // The extra row lets the cut be noticed: with a row cap of 100, a 101st row shows there was
    // more.
    return apply_result_caps(execute_query_limited(sql, rows_to_read(caps), cancel), caps);
}

Capped<ResultText> QueryEngine::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                          const CancelToken& cancel) const {
    return apply_result_caps(execute_query_text(sql, rows_to_read(caps), cancel), caps);
}

RowCount QueryEngine::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    // Not execute_query_limited, whose cut would also lower row_count.
    QueryResult result = execute_query(sql, cancel);
    std::optional<Row> first;
    if (!result.rows.empty()) first = std::move(result.rows.front());
    return {std::move(result.columns), result.row_count, std::move(first)};
}

void QueryEngine::visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                                      const CancelToken& cancel) const {
    // The query has finished before the first cell is visited, so its errors leave the visitor
    // untouched.
    visit_columns(execute_query_limited(sql, max_rows, cancel), visitor);
}

void keep_first_rows(QueryResult& result, uint64_t max_rows) {
    // Without this return, resize would pad 3 rows to 10 with empty ones when max_rows is 10.
    if (result.rows.size() <= max_rows) return;
    result.rows.resize(max_rows);
    result.row_count = max_rows;
}

}  // namespace varnoth
