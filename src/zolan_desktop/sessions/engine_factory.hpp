// Engines built from settings: the shared construction path of saved profiles and of the
// configure commands. Each builder proves the engine works (lists its tables) before handing it
// out, and wraps it so its errors never show the secrets it was built with.
#pragma once
#include "sessions/input_checks.hpp"
#include "sessions/session_records.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnoth {

class QueryEngine;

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

// True when this build has the local-folder engine.
bool local_file_engine_available();
// Discovers the folder's files; a discovery failure is passed on unchanged.
BuiltEngine build_local_file_engine(const std::string& path);

}  // namespace varnoth
