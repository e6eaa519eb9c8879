#include "remote_engines/remote_engine_connections.hpp"

#include "sessions/analytical_session.hpp"

namespace varnoth {

namespace {

std::vector<std::string> install(const AppState& app, BuiltEngine built) {
    install_engine(app, std::move(built.engine));
    return std::move(built.tables);
}

}  // namespace

std::vector<std::string> configure_trino_engine(const AppState& app, const TrinoSettings& settings) {
    return install(app, build_trino_engine(settings));
}

std::vector<std::string> configure_mongodb_engine(const AppState& app, const std::string& connection_uri,
                                                  const std::string& database) {
    return install(app, build_mongodb_engine(connection_uri, database));
}

}  // namespace varnoth
