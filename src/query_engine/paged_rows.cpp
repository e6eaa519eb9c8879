/*
 * Keeps rows up to a row limit or up to the result caps, and tells the reader through a bool
 * whether to go on. The capped taker asks its counter before storing a row, so what is stored and
 * what is counted stay in step.
 */
#include "query_engine/paged_rows.hpp"

#include <type_traits>

namespace varnoth {

bool FirstRows::take(Row&& row) {
    if (rows_.size() >= max_rows_) return false;
    rows_.push_back(std::move(row));
    // False comes with the last row kept, so no extra row is fetched: with a limit of 2, the
    // second row is stored and answers false.
    return rows_.size() < max_rows_;
}

template <>
bool CappedRows<ResultText>::take_text(std::string_view text) {
    if (counter_.rows_full()) {
        // A full row count is acted on only when a further row arrives, which is how the counter
        // learns that the answer had more.
        counter_.more_rows();
        return false;
    }
    if (!counter_.keep(text.size())) return false;
    if (!rows_.row_ends.empty()) rows_.rows += ',';
    rows_.rows += text;
    rows_.end_row();
    return true;
}

template <class Rows>
bool CappedRows<Rows>::wants(uint64_t least_bytes) {
    if (counter_.rows_full()) {
        counter_.more_rows();
        return false;
    }
    if (least_bytes <= counter_.bytes_left()) return true;
    counter_.cut_at_bytes();
    return false;
}

template <class Rows>
bool CappedRows<Rows>::take(Row&& row) {
    if (counter_.rows_full()) {
        counter_.more_rows();
        return false;
    }
    text_.clear();
    // When values are kept, this text serves just to measure the row against the byte cap; the
    // buffer is reused between rows.
    write_row_json(text_, row);
    if constexpr (std::is_same_v<Rows, ResultText>) {
        return take_text(text_);
    } else {
        if (!counter_.keep(text_.size())) return false;
        rows_.rows.push_back(std::move(row));
        return true;
    }
}

template <class Rows>
Capped<Rows> CappedRows<Rows>::finish(std::vector<std::string> columns) {
    if constexpr (std::is_same_v<Rows, ResultText>) {
        rows_.columns = std::move(columns);
        return counter_.finish(std::move(rows_));
    } else {
        return counter_.finish(QueryResult::make(std::move(columns), std::move(rows_.rows)));
    }
}

// The member templates are defined in this file, so these are the two forms other files can link
// to. take_text has a body for ResultText alone.
template class CappedRows<QueryResult>;
template class CappedRows<ResultText>;

}  // namespace varnoth
