// The process-wide in-memory DuckDB used only for parsing, and its connections. A DuckDB
// connection serves one thread at a time, so callers lease one; the pool grows on demand so
// concurrent validations never wait on each other.
#pragma once
#include <duckdb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::sql {

// A statement prepared once and used many times. DuckDB keeps a little of every execution until
// the statement is destroyed, so it is prepared again after a fixed number of uses.
class RenewedStatement {
public:
    static constexpr uint32_t kUsesBeforeRenewal = 1000;

    RenewedStatement(duckdb_connection con, const char* text);
    ~RenewedStatement();
    RenewedStatement(const RenewedStatement&) = delete;
    RenewedStatement& operator=(const RenewedStatement&) = delete;

    // The statement for one more use, prepared again first when its uses ran out.
    duckdb_prepared_statement next();

private:
    void prepare();

    duckdb_connection con_;
    const char* text_;
    duckdb_prepared_statement ps_ = nullptr;
    uint32_t uses_ = 0;
};

// One connection with its two prepared statements (serialise, print).
class ParserConnection {
public:
    explicit ParserConnection(duckdb_database db);
    ~ParserConnection();
    ParserConnection(const ParserConnection&) = delete;
    ParserConnection& operator=(const ParserConnection&) = delete;

    // SELECT json_serialize_sql(?) -> its JSON text.
    std::string serialize(std::string_view sql);
    // SELECT json_deserialize_sql(?::JSON) -> SQL text; throws Error with DuckDB's message.
    std::string deserialize(std::string_view json);
    // duckdb_extract_statements: count, or the error text.
    size_t extract(std::string_view sql, std::string* error);

private:
    std::string run_one_value(duckdb_prepared_statement ps, std::string_view arg);

    // Declared first: the statements are destroyed before their connection.
    struct Connected {
        explicit Connected(duckdb_database db);
        ~Connected();
        duckdb_connection con = nullptr;
    } connected_;
    RenewedStatement serialize_;
    RenewedStatement deserialize_;
};

class ParserPool {
public:
    static ParserPool& instance();

    class Lease {
    public:
        Lease(ParserPool& pool, std::unique_ptr<ParserConnection> con) : pool_(pool), con_(std::move(con)) {}
        ~Lease() { pool_.give_back(std::move(con_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ParserConnection* operator->() { return con_.get(); }

    private:
        ParserPool& pool_;
        std::unique_ptr<ParserConnection> con_;
    };

    Lease lease();

private:
    ParserPool();
    void give_back(std::unique_ptr<ParserConnection> con);

    duckdb_database db_ = nullptr;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ParserConnection>> idle_;
};

}  // namespace varnoth::sql
