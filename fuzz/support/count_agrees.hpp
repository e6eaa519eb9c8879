// A count of a query against the capped read of the same answer, for the engines that count what
// they follow without holding it.
#pragma once
#include "query_engine/engine.hpp"
#include "support/fuzz_input.hpp"

#include <functional>
#include <optional>
#include <string>

namespace varnoth::fuzz {

// When the caps did not cut the read, the count has as many rows, the same columns and the same
// first row. `again` runs between the two calls (a peer whose answers are handed out in turn).
inline void expect_count_agrees(const QueryEngine& engine, const std::string& sql,
                                const std::function<void()>& again = {}) {
    const RowCount counted = engine.count_query_rows(sql);
    if (again) again();
    const Capped<QueryResult> read = engine.execute_query_capped(sql, ResultCaps{});
    if (read.truncation_reason) return;
    const std::optional<Row> first =
        read.result.rows.empty() ? std::nullopt : std::optional<Row>(read.result.rows.front());
    expect(counted.rows == read.result.rows.size(), "a count has as many rows as the read");
    expect(counted.columns == read.result.columns, "a count has the read's columns");
    expect(counted.first_row == first, "a count has the read's first row");
}

}  // namespace varnoth::fuzz
