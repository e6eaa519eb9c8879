// Trino and MongoDB as the configure commands use them: the engine built from the connection
// dialog's fields (sessions/engine_factory.hpp) becomes the active engine.
#pragma once
#include "query_engine/trino/trino_engine.hpp"
#include "sessions/engine_factory.hpp"

#include <string>
#include <vector>

namespace varnoth {

struct AppState;

// Each returns the table names; the engine becomes the active one. A failure changes nothing.
std::vector<std::string> configure_trino_engine(const AppState& app, const TrinoSettings& settings);
std::vector<std::string> configure_mongodb_engine(const AppState& app, const std::string& connection_uri,
                                                  const std::string& database);

}  // namespace varnoth
