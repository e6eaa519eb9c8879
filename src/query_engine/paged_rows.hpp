// Where an engine that reads its answer page by page puts the rows, one at a time: each taker
// says whether the call wants another row, so the engine stops asking its peer for pages once the
// caller has what it keeps (its first rows, or the rows the caps keep).
#pragma once
#include "query_engine/records.hpp"
#include "query_engine/result_caps.hpp"
#include "query_engine/result_text.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

// Takes one row; false when no further row is wanted (the row given may then be dropped).
using TakeRow = std::function<bool(Row&& row)>;

// The first `max_rows` rows.
class FirstRows {
public:
    explicit FirstRows(uint64_t max_rows) : max_rows_(max_rows) {}
    bool take(Row&& row);
    QueryResult finish(std::vector<std::string> columns) { return QueryResult::make(std::move(columns), std::move(rows_)); }

private:
    uint64_t max_rows_;
    std::vector<Row> rows_;
};

// The rows the caps keep, cut where apply_result_caps would cut the whole answer; `Rows` is
// QueryResult, or ResultText to keep only the rows' texts.
template <class Rows>
class CappedRows {
public:
    explicit CappedRows(const ResultCaps& caps) : counter_(caps) {}
    // Whether a row whose text takes at least `least_bytes` may still be kept. When not, the cut
    // is made as take would make it, so a row too large to keep need not be built first.
    bool wants(uint64_t least_bytes);
    bool take(Row&& row);
    // A row already written as its compact JSON text (ResultText only).
    bool take_text(std::string_view text);
    Capped<Rows> finish(std::vector<std::string> columns);
    // What the byte cap leaves for further rows.
    uint64_t bytes_left() const { return counter_.bytes_left(); }

private:
    CapCounter counter_;
    Rows rows_;
    std::string text_;
};

template <>
bool CappedRows<ResultText>::take_text(std::string_view text);

// Only how many rows came, and the first of them: each other row is dropped as it is taken.
class CountedRows {
public:
    bool take(Row&& row) {
        if (rows_++ == 0) first_ = std::move(row);
        return true;
    }
    RowCount finish(std::vector<std::string> columns) { return {std::move(columns), rows_, std::move(first_)}; }

private:
    uint64_t rows_ = 0;
    std::optional<Row> first_;
};

// Runs `follow` (which reads the pages, handing each row to the TakeRow it is given, and gives
// the column names) with `taker`'s take, and gives what the taker finishes with.
template <class Taker, class Follow>
auto take_rows(Taker taker, Follow&& follow) {
    std::vector<std::string> columns = follow(TakeRow([&](Row&& row) { return taker.take(std::move(row)); }));
    return taker.finish(std::move(columns));
}

}  // namespace varnoth
