/*
 * Receives PostgreSQL rows as single-row results and passes them on as values, as JSON text, as a
 * count or as a schema listing. The column names and types recorded by describe drive the later
 * reading of cells, so it must run before take in the sinks that use them. Sinks with caps first
 * compare a lower bound of the row's size with the room left, and build the row only if it could
 * fit.
 */
#include "query_engine/pg_rows.hpp"

#include "common/error.hpp"

#include <libpq-fe.h>

#include <string_view>

namespace varnoth {

namespace {

// The row index is 0 because a single-row result holds one row. The view points into the result's
// own memory and must not be used after the result is cleared.
std::string_view cell_text(const PGresult* r, int c) { return std::string_view(PQgetvalue(r, 0, c), PQgetlength(r, 0, c)); }

// The bytes of the row's values as the server sent them.
uint64_t row_bytes(const PGresult* r) {
    uint64_t bytes = 0;
    for (int c = 0; c < PQnfields(r); ++c) bytes += static_cast<uint64_t>(PQgetlength(r, 0, c));
    return bytes;
}

}  // namespace

void PgRowSink::describe(const PGresult* r) {
    // Later calls change nothing, so it can be called for every result without adding the columns
    // twice.
    if (described_) return;
    const int n_cols = PQnfields(r);
    columns_.reserve(n_cols);
    types_.reserve(n_cols);
    for (int c = 0; c < n_cols; ++c) {
        columns_.emplace_back(PQfname(r, c));
        types_.push_back(PQftype(r, c));
    }
    described_ = true;
}

Row PgRowSink::values(const PGresult* r) const {
    Row row;
    row.reserve(types_.size());
    for (size_t c = 0; c < types_.size(); ++c) {
        const int column = static_cast<int>(c);
        // libpq gives an empty string for a NULL cell, so without this test NULL and empty text
        // would look the same.
        if (PQgetisnull(r, 0, column))
            row.emplace_back(nullptr);
        else
            row.push_back(pg_value_to_json(types_[c], cell_text(r, column)));
    }
    return row;
}

uint64_t PgRowSink::least_text_bytes(const PGresult* r) const {
    // For a NULL, a three-byte text cell and one other cell: 2 brackets, 2 commas, 4 for null, 5
    // for the quoted text and 1 give 14. A row without columns takes 2.
    uint64_t bytes = 2 + (types_.empty() ? 0 : types_.size() - 1);  // the brackets and commas
    for (size_t c = 0; c < types_.size(); ++c) {
        const int column = static_cast<int>(c);
        if (PQgetisnull(r, 0, column)) bytes += 4;
        else if (pg_value_is_its_text(types_[c])) bytes += static_cast<uint64_t>(PQgetlength(r, 0, column)) + 2;
        else bytes += 1;
    }
    return bytes;
}

// A row the caps cannot keep is cut before its values are built: one wide row (a text of
// hundreds of megabytes) was copied twice more only to be dropped.
template <class Taker>
bool PgValueRows<Taker>::take(const PGresult* r) {
    // Counted before the caps are asked, so a row that is then cut still weighs on the bound.
    if (bound_) bound_->took(row_bytes(r), types_.size());
    // FirstRows has no wants, so for it this check is compiled out and the values are built
    // directly.
    if constexpr (requires { taker_.wants(uint64_t{}); })
        if (!taker_.wants(least_text_bytes(r))) return false;
    return taker_.take(values(r));
}

bool PgCountedRows::take(const PGresult* r) {
    // The answer below is true for any row, so the count runs to the statement's end while values
    // are built for the first row alone.
    if (rows_++ == 0) first_ = values(r);
    return true;
}

template class PgValueRows<FirstRows>;
template class PgValueRows<CappedRows<QueryResult>>;

bool PgTextRows::take(const PGresult* r) {
    if (!taker_.wants(least_text_bytes(r))) return false;
    // cells_ was constructed on row_ and writes into it, so the brackets and commas added here
    // fall in order around the cells.
    row_.clear();
    row_ += '[';
    for (size_t c = 0; c < types_.size(); ++c) {
        if (c) row_ += ',';
        const int column = static_cast<int>(c);
        if (PQgetisnull(r, 0, column))
            row_ += "null";
        else if (pg_value_is_its_text(types_[c]))
            cells_.write_text(cell_text(r, column));  // no value built for a text cell
        else
            cells_.write(pg_value_to_json(types_[c], cell_text(r, column)));
    }
    row_ += ']';
    // The earlier check used a lower bound; the finished text is measured here and may still be
    // refused.
    return taker_.take_text(row_);
}

bool PgSchemaRows::take(const PGresult* r) {
    static const char* const kFields[] = {"table_name", "column_name", "data_type", "is_nullable"};
    // The fields below are read by position, so another column count is refused before any cell is
    // touched.
    if (PQnfields(r) != 4) throw Error("information_schema.columns returned " + std::to_string(PQnfields(r)) + " columns");
    for (int c = 0; c < 4; ++c)
        if (PQgetisnull(r, 0, c)) throw Error(std::string("information_schema.columns returned a NULL ") + kFields[c]);
    bound_.took(row_bytes(r), 4);
    const std::string_view table = cell_text(r, 0);
    // Rows arrive ordered by table name, so a table's columns are consecutive.
    if (schema_.tables.empty() || schema_.tables.back().name != table) schema_.tables.push_back({std::string(table), {}});
    schema_.tables.back().columns.push_back({std::string(cell_text(r, 1)), std::string(cell_text(r, 2)),
                                             cell_text(r, 3) == "YES", std::nullopt, std::nullopt});
    return true;
}

}  // namespace varnoth
