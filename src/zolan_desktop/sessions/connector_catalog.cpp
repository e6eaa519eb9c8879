/*
 * Builds the connector catalogue from literals and turns a descriptor into JSON. A small helper
 * fills each descriptor from positional arguments plus a set of feature flags, so an entry in the
 * list states only what differs between connectors. Nothing is cached or shared: each call returns
 * its own vector, which the caller may change freely.
 */
#include "sessions/connector_catalog.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

// Filled by position in the list below, so the order of these fields is part of every entry.
// Swapping two of them or inserting one in the middle would still compile and would quietly change
// what connectors claim to support.
struct Features {
    bool window_functions;
    bool timeseries;
    bool forecasting;
    bool ml_experimental;
};

// The usual set for connectors queried in SQL: everything but the experimental ML flag. BigQuery
// spells out its own flags to turn that one on, and MongoDB spells out its own to turn all four
// off.
constexpr Features kFullSql{true, true, true, false};

// Every connector can introspect its schema and have SQL generated for it.
ConnectorDescriptor connector(std::string id, std::string label, std::string category, std::string description,
                              std::vector<std::string> tags, std::string query_language, Features f) {
    // Schema introspection and SQL generation are not set here and keep the struct's default of
    // true. A connector without one of them would need its flag cleared after this call. Several
    // parameters are plain strings side by side, so a swapped pair is not caught by the compiler.
    ConnectorDescriptor d;
    d.id = std::move(id);
    d.label = std::move(label);
    d.category = std::move(category);
    d.description = std::move(description);
    d.tags = std::move(tags);
    d.query_language = std::move(query_language);
    d.supports_window_functions = f.window_functions;
    d.supports_timeseries_analysis = f.timeseries;
    d.supports_forecasting = f.forecasting;
    d.supports_ml_experimental = f.ml_experimental;
    return d;
}

}  // namespace

// The keys are written by hand and not derived from the member names, so a new field in the struct
// appears in the JSON only once a line is added here. False flags are written out as false.
Json ConnectorDescriptor::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["label"] = label;
    j["category"] = category;
    j["description"] = description;
    j["tags"] = tags;
    j["queryLanguage"] = query_language;
    j["supportsSchemaIntrospection"] = supports_schema_introspection;
    j["supportsSqlGeneration"] = supports_sql_generation;
    j["supportsWindowFunctions"] = supports_window_functions;
    j["supportsTimeseriesAnalysis"] = supports_timeseries_analysis;
    j["supportsForecasting"] = supports_forecasting;
    j["supportsMlExperimental"] = supports_ml_experimental;
    return j;
}

// The order of the entries is the order callers receive. The id is what ties an entry to saved
// profiles, so changing one here would cut it off from profiles stored under the old value;
// labels, descriptions and tags carry no such link.
std::vector<ConnectorDescriptor> list_connectors() {
    return {
        connector("postgres", "PostgreSQL / Amazon Aurora", "Warehouse",
                  "Standard SQL over Postgres-compatible databases.",
                  {"postgres", "aurora", "rds", "sql", "relational"}, "sql", kFullSql),
        connector("redshift", "Amazon Redshift", "Warehouse", "Columnar warehouse on AWS with Postgres wire protocol.",
                  {"redshift", "aws", "sql", "warehouse"}, "sql", kFullSql),
        connector("bigquery", "Google BigQuery", "Warehouse", "Serverless analytics warehouse on GCP.",
                  {"bigquery", "gcp", "google", "sql", "bq"}, "sql", {true, true, true, true}),
        connector("trino", "Trino", "Warehouse", "Federated SQL engine (Presto-compatible).",
                  {"trino", "presto", "hive", "sql", "federated"}, "sql", kFullSql),
        connector("mongodb", "MongoDB", "NoSQL", "Collections as tables with a constrained SELECT-style surface.",
                  {"mongo", "nosql", "document"}, "mongo_select_subset", {false, false, false, false}),
        connector("lakehouse_aws", "AWS S3 Object Storage", "Files",
                  "Parquet, CSV, JSON over S3 via embedded DuckDB.",
                  {"s3", "aws", "parquet", "csv", "lake", "files"}, "sql", kFullSql),
        connector("lakehouse_gcp", "Google Cloud Storage", "Files",
                  "Parquet, CSV, JSON over GCS via embedded DuckDB.",
                  {"gcs", "gs", "google", "parquet", "lake", "files"}, "sql", kFullSql),
        connector("rest_json", "REST API (JSON)", "API",
                  "GET a JSON array (or pointer into JSON), snapshot as a DuckDB table. "
                  "Data is fixed until you reconnect.",
                  {"rest", "http", "api", "json", "webhook", "fetch"}, "sql", kFullSql),
        connector("local", "Local Files", "Files",
                  "CSV, Parquet, JSON, and Excel under a folder. Configure from the workspace data flow, not this "
                  "cloud dialog.",
                  {"local", "csv", "parquet", "excel", "folder", "files"}, "sql", kFullSql),
    };
}

}  // namespace varnoth
