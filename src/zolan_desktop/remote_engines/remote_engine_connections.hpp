// Trino and MongoDB as the application uses them: engines built from connection settings, proved
// by listing their schema, and the configure services that make them the active engine. Errors
// leave here cleaned of the password; the engines' later errors are cleaned the same way.
#pragma once
#include "query_engine/trino/trino_engine.hpp"
#include "sessions/engine_factory.hpp"

#include <string>
#include <vector>

namespace varnoth {

struct AppState;

// Checks the host ("Host is required", ...), builds the engine and lists its catalog's schema.
BuiltEngine build_trino_engine(const TrinoSettings& settings);

// Checks the connection string ("Connection URI is required", ...), builds the client and samples
// every collection of `database`.
BuiltEngine build_mongodb_engine(const std::string& connection_uri, const std::string& database);

// Each returns the table names; the engine becomes the active one. A failure changes nothing.
std::vector<std::string> configure_trino_engine(const AppState& app, const TrinoSettings& settings);
std::vector<std::string> configure_mongodb_engine(const AppState& app, const std::string& connection_uri,
                                                  const std::string& database);

}  // namespace varnoth
