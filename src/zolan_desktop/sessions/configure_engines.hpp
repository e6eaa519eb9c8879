// The configure commands' services: build an engine from the connection dialog's fields, prove
// it answers, make it the active engine and refresh the analytical session. Nothing is saved.
#pragma once
#include "sessions/engine_factory.hpp"

#include <string>
#include <vector>

namespace varnoth {

struct AppState;

// Each returns the table names; a failure leaves the active engine and the session unchanged.
std::vector<std::string> configure_pg_engine(const AppState& app, const PgEngineSettings& settings);
std::vector<std::string> configure_local_stub_engine(const AppState& app);
std::vector<std::string> configure_local_engine(const AppState& app, const std::string& path);

}  // namespace varnoth
