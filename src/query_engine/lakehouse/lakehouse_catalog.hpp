// The contract of an external table catalog (Unity, BigLake, Glue): where a table is registered,
// in which format, at which storage location, with which columns. The catalog clients implement
// `LakehouseCatalog`; every record here is a plain value.
//
// Records are read from JSON strictly ("missing field `x`", "duplicate field `x`" when read from
// text, type errors) and written with their keys in field order.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse {

struct LakehouseTableId {
    std::string catalog;  // may be empty
    std::string database;
    std::string table;

    // "catalog.database.table", or "database.table" when the catalog is empty; parts unquoted.
    std::string render_dotted() const;
    Json to_json() const;
    static LakehouseTableId from_json(const Json& value);
    bool operator==(const LakehouseTableId&) const = default;
};

enum class LakehouseTableFormat { Iceberg, Delta, Parquet };

// "iceberg", "delta", "parquet".
std::string_view format_name(LakehouseTableFormat format);
// ASCII-case-insensitive, nothing trimmed; any other text gives no format.
std::optional<LakehouseTableFormat> parse_table_format(std::string_view text);

struct LakehouseColumn {
    std::string name;
    std::string data_type;
    std::optional<std::string> comment;
    bool nullable = true;  // absent when read means nullable

    Json to_json() const;
    static LakehouseColumn from_json(const Json& value);
    bool operator==(const LakehouseColumn&) const = default;
};

// The table a caller wants registered.
struct LakehouseTableSpec {
    LakehouseTableId id;
    LakehouseTableFormat format = LakehouseTableFormat::Iceberg;
    std::string storage_uri;       // the table's root directory
    std::string metadata_pointer;  // for Iceberg, the current metadata JSON file
    std::vector<LakehouseColumn> columns;
    std::map<std::string, std::string> parameters;  // extra table properties, ordered by key

    Json to_json() const;
    static LakehouseTableSpec from_json(const Json& value);
    // As from_json, and also refuses a field given twice.
    static LakehouseTableSpec from_json_text(std::string_view text);
};

// What a catalog answers for a registered or fetched table.
struct LakehouseTableRef {
    LakehouseTableId id;
    LakehouseTableFormat format = LakehouseTableFormat::Iceberg;
    std::string storage_uri;
    std::string metadata_pointer;
    std::vector<LakehouseColumn> columns;
    std::map<std::string, std::string> parameters;
    std::optional<std::string> version_token;  // the catalog's entity tag or update time

    Json to_json() const;
};

enum class LakehouseCatalogErrorKind { Network, Auth, NotFound, Conflict, InvalidSpec, Backend };

// "Network", "Auth", …: the kind's variant name.
std::string_view error_kind_name(LakehouseCatalogErrorKind kind);

// Displayed as "lakehouse_catalog (Kind): message".
class LakehouseCatalogError : public Error {
public:
    LakehouseCatalogError(LakehouseCatalogErrorKind kind, const std::string& message);
    LakehouseCatalogErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    LakehouseCatalogErrorKind kind_;
    std::string message_;
};

// An external table catalog. Every failure is a LakehouseCatalogError: refused credentials are
// Auth, a missing table is NotFound with the table's dotted name as the message.
class LakehouseCatalog {
public:
    virtual ~LakehouseCatalog() = default;
    virtual std::string_view kind() const = 0;  // "unity", "biglake", "glue"
    // Creates the table, or updates it when it exists.
    virtual LakehouseTableRef register_table(const LakehouseTableSpec& spec) = 0;
    virtual LakehouseTableRef get_table(const LakehouseTableId& id) = 0;
    virtual void delete_table(const LakehouseTableId& id) = 0;
};

}  // namespace varnoth::lakehouse
