// Read-only browsing of an AWS Glue Data Catalog with settings the caller sends on every call:
// its databases, the tables of one database with a detected storage format, and one table's
// columns, partition keys and parameters. Nothing is stored; every page is fetched anew.
//
// Failures: "invalid AWS region: {region}" before any request; "http client: {reason}" when the
// HTTPS client cannot be set up (TLS); "glue_auth_or_api: {reason}" for any failed Glue call
// (earlier pages are dropped), or a listing that never ends; "glue_not_found: table {db}.{table} missing from response".
#pragma once
#include "common/json.hpp"
#include "common/peer_follow.hpp"
#include "lakehouse_catalogs/glue_client.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::lakehouse_catalogs {

struct GlueDatabase {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> location_uri;

    Json to_json() const;
};

struct GlueTableSummary {
    std::string name;
    std::string database;  // as requested, not Glue's own spelling
    std::optional<std::string> table_type;
    std::optional<std::string> location;
    std::optional<std::string> format;  // "ICEBERG", "DELTA", "PARQUET", "ORC", "AVRO", "JSON"
    std::optional<int64_t> updated_at_ms;

    Json to_json() const;
};

struct GlueColumn {
    std::string name;
    std::string data_type;  // "unknown" when Glue gives none
    std::optional<std::string> comment;

    Json to_json() const;
};

struct GlueTableDetail {
    GlueTableSummary summary;
    std::vector<GlueColumn> columns;
    std::vector<GlueColumn> partition_keys;
    std::map<std::string, std::string> parameters;

    Json to_json() const;
};

// A Glue Table's Parameters with their string values; none when it has no Parameters object.
std::optional<std::map<std::string, std::string>> glue_table_parameters(const Json& table);

// The format the table parameters name (table_type ICEBERG, provider delta), else the one its
// serialization library's name contains, else none.
std::optional<std::string> detect_format(const std::optional<std::map<std::string, std::string>>& parameters,
                                         const std::optional<std::string>& serialization_library);

// UpdateTime (seconds, with a fraction) in milliseconds, truncated; clamped to the 64-bit range.
int64_t glue_time_to_ms(double seconds);

// Every page, until Glue hands out no NextToken or the listing passes `limits` (FollowStopped,
// counting the entries); no page request runs past the listing's deadline.
std::vector<GlueDatabase> list_glue_databases(const GlueCatalogConfig& config,
                                              const FollowLimits& limits = listing_limits());
std::vector<GlueTableSummary> list_glue_tables(const GlueCatalogConfig& config, const std::string& database,
                                               const FollowLimits& limits = listing_limits());
GlueTableDetail describe_glue_table(const GlueCatalogConfig& config, const std::string& database,
                                    const std::string& table);

}  // namespace varnoth::lakehouse_catalogs
