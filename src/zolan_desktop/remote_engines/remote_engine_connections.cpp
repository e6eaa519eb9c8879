#include "remote_engines/remote_engine_connections.hpp"

#include "query_engine/mongodb/mongo_engine.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/input_checks.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth {

namespace {

// The password of "scheme://user:password@hosts/...", as written (percent-encoded or not).
std::string password_in_uri(std::string_view uri) {
    size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return "";
    std::string_view rest = uri.substr(scheme + 3);
    size_t at = rest.rfind('@', rest.find('/'));
    if (at == std::string_view::npos) return "";
    std::string_view user_info = rest.substr(0, at);
    size_t colon = user_info.find(':');
    return colon == std::string_view::npos ? "" : std::string(user_info.substr(colon + 1));
}

std::vector<std::string> table_names(const SchemaInfo& schema) {
    std::vector<std::string> names;
    for (const auto& table : schema.tables) names.push_back(table.name);
    return names;
}

// Builds, probes and wraps one engine; every failure comes back cleaned of `hidden`.
template <class MakeEngine>
BuiltEngine build_and_probe(MakeEngine make, const SecretValues& hidden) {
    try {
        std::shared_ptr<QueryEngine> engine = make();
        auto names = table_names(engine->get_schema_info("", ""));
        return BuiltEngine{std::move(names), with_secret_scrubbing(std::move(engine), hidden)};
    } catch (const std::exception& e) {
        throw InvalidInput(sanitize_connection_error(e.what(), hidden));
    }
}

std::vector<std::string> install(const AppState& app, BuiltEngine built) {
    install_engine(app, std::move(built.engine));
    return std::move(built.tables);
}

}  // namespace

BuiltEngine build_trino_engine(const TrinoSettings& settings) {
    validate_host(settings.host);
    SecretValues hidden;
    if (settings.password) hidden.add(*settings.password);
    return build_and_probe([&] { return std::make_shared<TrinoEngine>(settings); }, hidden);
}

BuiltEngine build_mongodb_engine(const std::string& connection_uri, const std::string& database) {
    validate_mongo_uri(connection_uri);
    SecretValues hidden;
    hidden.add(password_in_uri(connection_uri));
    return build_and_probe([&] { return std::make_shared<MongoEngine>(connection_uri, database); }, hidden);
}

std::vector<std::string> configure_trino_engine(const AppState& app, const TrinoSettings& settings) {
    return install(app, build_trino_engine(settings));
}

std::vector<std::string> configure_mongodb_engine(const AppState& app, const std::string& connection_uri,
                                                  const std::string& database) {
    return install(app, build_mongodb_engine(connection_uri, database));
}

}  // namespace varnoth
