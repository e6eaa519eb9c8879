// Owning wrappers for the DuckDB C API handles the embedded engines use, so every early return and
// exception releases them.
#pragma once
#include <duckdb.h>

#include <memory>
#include <string>

namespace varnoth::embedded {

template <class Handle, void (*Destroy)(Handle*)>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle h) : handle_(h) {}
    Owned(Owned&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    void reset() {
        if (handle_) Destroy(&handle_);
        handle_ = nullptr;
    }
    Handle get() const { return handle_; }
    Handle* out() {
        reset();
        return &handle_;
    }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_ = nullptr;
};

using Database = Owned<duckdb_database, duckdb_close>;
using Connection = Owned<duckdb_connection, duckdb_disconnect>;
using Prepared = Owned<duckdb_prepared_statement, duckdb_destroy_prepare>;
using Extracted = Owned<duckdb_extracted_statements, duckdb_destroy_extracted>;
using Pending = Owned<duckdb_pending_result, duckdb_destroy_pending>;
using LogicalType = Owned<duckdb_logical_type, duckdb_destroy_logical_type>;
using DataChunk = Owned<duckdb_data_chunk, duckdb_destroy_data_chunk>;

inline void destroy_appender(duckdb_appender* a) { duckdb_appender_destroy(a); }
using Appender = Owned<duckdb_appender, destroy_appender>;

// duckdb_result is a struct, not a pointer: it is destroyed only once something was written to it.
class Result {
public:
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() {
        if (filled_) duckdb_destroy_result(&result_);
    }
    duckdb_result* out() {
        if (filled_) duckdb_destroy_result(&result_);
        filled_ = true;
        return &result_;
    }
    duckdb_result* get() { return &result_; }
    void reset() {
        if (filled_) duckdb_destroy_result(&result_);
        result_ = {};
        filled_ = false;
    }

private:
    duckdb_result result_{};
    bool filled_ = false;
};

// A text DuckDB allocated (names from the type API), freed with duckdb_free.
inline std::string take_duck_string(char* text) {
    std::string out = text ? text : "";
    if (text) duckdb_free(text);
    return out;
}

}  // namespace varnoth::embedded
