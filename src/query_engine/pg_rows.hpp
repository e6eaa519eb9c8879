// Where a PostgreSQL statement's rows go as they arrive, one single-row result at a time: as
// values or as their JSON text to a taker of paged_rows.hpp (the first rows, or the rows the caps
// keep), only counted, or read into the schema listing. A sink that wants no further row says
// so, and the engine then stops the statement instead of reading the rest.
#pragma once
#include "common/peer_follow.hpp"
#include "query_engine/paged_rows.hpp"
#include "query_engine/pg_values.hpp"
#include "query_engine/records.hpp"
#include "query_engine/result_caps.hpp"
#include "query_engine/result_text.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct pg_result PGresult;

namespace varnoth {

class PgRowSink {
public:
    virtual ~PgRowSink() = default;
    // The statement's columns, from its first result: a row's, or the last one when none came.
    void describe(const PGresult* r);
    // Takes the row of a single-row result; false once no further row is wanted. Throws Error for
    // a row that cannot be read or that passes a bound, which stops the statement too.
    virtual bool take(const PGresult* r) = 0;

protected:
    // The row of a single-row result as values.
    Row values(const PGresult* r) const;
    // The fewest bytes the row's JSON text can take, told from the sizes libpq gives: a text
    // cell at least its bytes and two quotes (escaping and replacement only grow it), any other
    // cell one byte or "null".
    uint64_t least_text_bytes(const PGresult* r) const;

    std::vector<std::string> columns_;
    std::vector<PgOid> types_;

private:
    bool described_ = false;
};

// Rows as values for `Taker` (FirstRows, CappedRows<QueryResult>). With a bound, the bytes of the
// values read and the values held count against it.
template <class Taker>
class PgValueRows final : public PgRowSink {
public:
    using Finished = decltype(std::declval<Taker&>().finish(std::vector<std::string>{}));

    explicit PgValueRows(Taker taker, std::optional<PeerFollow> bound = std::nullopt)
        : taker_(std::move(taker)), bound_(std::move(bound)) {}
    bool take(const PGresult* r) override;
    Finished finish() { return taker_.finish(std::move(columns_)); }

private:
    Taker taker_;
    std::optional<PeerFollow> bound_;
};

// Rows written as their JSON text for the caps, with no value built for a text cell.
class PgTextRows final : public PgRowSink {
public:
    explicit PgTextRows(const ResultCaps& caps) : taker_(caps) {}
    bool take(const PGresult* r) override;
    Capped<ResultText> finish() { return taker_.finish(std::move(columns_)); }

private:
    CappedRows<ResultText> taker_;
    std::string row_;
    CellTextWriter cells_{row_};
};

// Rows only counted, not read, but for the first.
class PgCountedRows final : public PgRowSink {
public:
    bool take(const PGresult* r) override;
    RowCount finish() { return {std::move(columns_), rows_, std::move(first_)}; }

private:
    uint64_t rows_ = 0;
    std::optional<Row> first_;
};

// The rows of the schema statement (table_name, column_name, data_type and is_nullable, ordered
// by table name), bounded by `bound` as the other engines' schema reads are by their paging
// limits. A NULL in any of the four fails the read.
class PgSchemaRows final : public PgRowSink {
public:
    explicit PgSchemaRows(const FollowLimits& bound) : bound_("PostgreSQL schema read", bound) {}
    bool take(const PGresult* r) override;
    SchemaInfo finish() { return std::move(schema_); }

private:
    PeerFollow bound_;
    SchemaInfo schema_;
};

}  // namespace varnoth
