// Engines built from settings: the shared construction path of saved profiles and of the
// configure commands. Each builder proves the engine works (lists its tables) before handing it
// out, and wraps it so its errors never show the secrets it was built with.
#pragma once
#include "sessions/cloud_targets.hpp"
#include "sessions/input_checks.hpp"
#include "sessions/session_records.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class QueryEngine;
struct TrinoSettings;

struct BuiltEngine {
    std::vector<std::string> tables;
    std::shared_ptr<QueryEngine> engine;
};

struct PgEngineSettings {
    std::string host;
    uint16_t port = 5432;
    std::string database;
    std::string user;
    std::string password;
    std::string ssl_mode;
    bool redshift = false;
};

// Checks host then database (messages unchanged), connects and lists the tables. Connection and
// listing failures come back as InvalidInput with the password and credential patterns removed.
BuiltEngine build_pg_engine(const PgEngineSettings& settings, const SecretValues& secrets);

// Builds a BigQuery engine and lists its dataset (a blank key means application-default
// credentials). Failures come back as InvalidInput cleaned of the key's values; the engine's later
// errors are cleaned the same way.
BuiltEngine build_bigquery_engine(const BigQueryBatchParams& params);

// The fixture engine; its listing failure is passed on unchanged.
BuiltEngine build_stub_engine();

// Checks the host ("Host is required", ...), builds the engine and lists its catalog's schema.
// Failures come back as InvalidInput cleaned of the password.
BuiltEngine build_trino_engine(const TrinoSettings& settings);

// Checks the connection string ("Connection URI is required", ...), builds the client and samples
// every collection of `database`. Failures come back cleaned of the URI's password.
BuiltEngine build_mongodb_engine(const std::string& connection_uri, const std::string& database);

struct RestJsonSettings {
    std::string url;
    std::optional<std::string> json_pointer;
    std::string table_name;
    HeaderPairs headers;
    // The headers' values and the URL's userinfo (see rest_json_secrets), and a profile's secret
    // values.
    SecretValues secrets;
};

// Fetches the endpoint's snapshot into a new engine; its one table name is the engine's own
// (cleaned) name. Failures come back as InvalidInput cleaned of the settings' secrets.
BuiltEngine build_rest_json_engine(const RestJsonSettings& settings);

// The credentials of a bucket: the S3 keys and region, or the GCS service-account input (key
// text, key file path, or empty for application-default credentials).
struct CloudConnection {
    CloudKind cloud = CloudKind::S3;
    std::string bucket;
    std::string access_key_id;
    std::string secret_access_key;
    std::string region;
    std::string service_account_input;
};

// The messages a bucket engine's caller gives its failures.
struct CloudFailureTexts {
    std::string connect;         // before the connect failure's reason, which is then cleaned of secrets
    std::string register_scope;  // before a scope registration failure's reason
};

// Binds the bucket and registers every supported object under `scope`.
BuiltEngine build_cloud_scope_engine(const CloudConnection& connection, const std::string& scope,
                                     const CloudFailureTexts& texts);
// Binds the bucket and registers the one object `uri` under `table_name`; a registration failure
// is passed on unchanged.
BuiltEngine build_cloud_object_engine(const CloudConnection& connection, const std::string& uri,
                                      const std::string& table_name, const std::string& format,
                                      const CloudFailureTexts& texts);

// True when this build has the local-folder engine.
bool local_file_engine_available();
// Discovers the folder's files; a discovery failure is passed on unchanged.
BuiltEngine build_local_file_engine(const std::string& path);

}  // namespace varnoth
