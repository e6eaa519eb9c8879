#include "sessions/configure_engines.hpp"

#include "sessions/analytical_session.hpp"

namespace varnoth {

namespace {

std::vector<std::string> install(const AppState& app, BuiltEngine built) {
    install_engine(app, std::move(built.engine));
    return std::move(built.tables);
}

}  // namespace

std::vector<std::string> configure_pg_engine(const AppState& app, const PgEngineSettings& settings) {
    return install(app, build_pg_engine(settings, {}));
}

std::vector<std::string> configure_local_stub_engine(const AppState& app) { return install(app, build_stub_engine()); }

std::vector<std::string> configure_local_engine(const AppState& app, const std::string& path) {
    return install(app, build_local_file_engine(path));
}

}  // namespace varnoth
