/*
 * Builds a Trino or MongoDB engine from connection settings and hands it to install_built_engine;
 * the build runs first, as an argument, so a failed build installs nothing.
 */
#include "remote_engines/remote_engine_connections.hpp"

#include "common/json.hpp"
#include "sessions/configure_engines.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

std::vector<std::string> configure_trino_engine(const AppState& app, const TrinoSettings& settings) {
    // What names the server's tables (a bronze dataset's sink URI); never the password.
    const Json where = {{"host", settings.host}, {"catalog", settings.catalog}, {"schema", settings.schema}};
    return install_built_engine(app, build_trino_engine(settings), where.dump());
}

std::vector<std::string> configure_mongodb_engine(const AppState& app, const std::string& connection_uri,
                                                  const std::string& database) {
    // Unlike the Trino call, passes no text describing where the tables live.
    return install_built_engine(app, build_mongodb_engine(connection_uri, database));
}

}  // namespace varnoth
