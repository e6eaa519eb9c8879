#include "remote_engines/remote_engine_connections.hpp"

#include "sessions/configure_engines.hpp"

namespace varnoth {

std::vector<std::string> configure_trino_engine(const AppState& app, const TrinoSettings& settings) {
    return install_built_engine(app, build_trino_engine(settings));
}

std::vector<std::string> configure_mongodb_engine(const AppState& app, const std::string& connection_uri,
                                                  const std::string& database) {
    return install_built_engine(app, build_mongodb_engine(connection_uri, database));
}

}  // namespace varnoth
