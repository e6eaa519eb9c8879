// One result row, read by column name. The store's statement class implements RowView over a
// stepped SQLite statement; MemoryRow keeps the values in a map, for tests and computed rows.
#pragma once
#include "common/error.hpp"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varnoth::memory {

// SQLite's storage classes: they decide whether a stored value fits a record field.
enum class StorageClass { null, integer, real, text, blob };

inline std::string_view storage_class_name(StorageClass c) {
    switch (c) {
        case StorageClass::null: return "Null";
        case StorageClass::integer: return "Integer";
        case StorageClass::real: return "Real";
        case StorageClass::text: return "Text";
        case StorageClass::blob: return "Blob";
    }
    return "Unknown";
}

// A row lacks a column a record reads, or holds a value of the wrong storage class there.
class RowReadError : public Error {
public:
    using Error::Error;

    static RowReadError column_not_found(std::string_view column) {
        return RowReadError("Invalid column name: " + std::string(column));
    }
    static RowReadError mismatched_type(std::string_view column, StorageClass found, std::string_view expected) {
        return RowReadError("Invalid column type " + std::string(storage_class_name(found)) + " for column " +
                            std::string(column) + " (expected " + std::string(expected) + ")");
    }
};

class RowView {
public:
    virtual ~RowView() = default;

    virtual bool has_column(std::string_view column) const = 0;

    // Every accessor below throws RowReadError::column_not_found for a column the row lacks.
    virtual StorageClass storage_class(std::string_view column) const = 0;
    bool is_null(std::string_view column) const { return storage_class(column) == StorageClass::null; }

    // SQLite's own conversions: NULL reads as "", 0, 0.0 or an empty blob.
    virtual std::string text(std::string_view column) const = 0;
    virtual std::int64_t int64(std::string_view column) const = 0;
    virtual double real(std::string_view column) const = 0;
    virtual std::vector<std::uint8_t> blob(std::string_view column) const = 0;
};

// A row held in memory: column name → value. `MemoryRow::Null{}` stands for SQL NULL.
class MemoryRow final : public RowView {
public:
    using Null = std::monostate;
    using Blob = std::vector<std::uint8_t>;
    using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

    MemoryRow() = default;
    MemoryRow(std::initializer_list<std::pair<const std::string, Value>> values) : values_(values) {}

    void set(std::string column, Value value) { values_[std::move(column)] = std::move(value); }
    void erase(std::string_view column) {
        if (auto it = values_.find(column); it != values_.end()) values_.erase(it);
    }

    bool has_column(std::string_view column) const override { return values_.find(column) != values_.end(); }

    StorageClass storage_class(std::string_view column) const override {
        return static_cast<StorageClass>(at(column).index());
    }

    std::string text(std::string_view column) const override {
        const Value& v = at(column);
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
        if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
        if (auto* b = std::get_if<Blob>(&v)) return std::string(b->begin(), b->end());
        return {};
    }

    std::int64_t int64(std::string_view column) const override {
        const Value& v = at(column);
        if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
        if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
        if (auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
        return 0;
    }

    double real(std::string_view column) const override {
        const Value& v = at(column);
        if (auto* d = std::get_if<double>(&v)) return *d;
        if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        if (auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
        return 0.0;
    }

    Blob blob(std::string_view column) const override {
        const Value& v = at(column);
        if (auto* b = std::get_if<Blob>(&v)) return *b;
        if (auto* s = std::get_if<std::string>(&v)) return Blob(s->begin(), s->end());
        return {};
    }

private:
    const Value& at(std::string_view column) const {
        auto it = values_.find(column);
        if (it == values_.end()) throw RowReadError::column_not_found(column);
        return it->second;
    }

    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace varnoth::memory
