#include "sessions/engine_factory.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/mongodb/mongo_engine.hpp"
#include "query_engine/postgres_engine.hpp"
#include "query_engine/stub_engine.hpp"
#include "query_engine/trino/trino_engine.hpp"
#include "sessions/schema_read.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth {

namespace {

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
        auto names = table_names(read_schema_within_deadline(*engine));
        return BuiltEngine{std::move(names), with_secret_scrubbing(std::move(engine), hidden)};
    } catch (const std::exception& e) {
        throw InvalidInput(sanitize_connection_error(e.what(), hidden));
    }
}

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

}  // namespace

BuiltEngine build_pg_engine(const PgEngineSettings& settings, const SecretValues& secrets) {
    validate_host(settings.host);
    validate_database(settings.database);
    SecretValues hidden = secrets;
    hidden.add(settings.password);
    return build_and_probe(
        [&]() -> std::shared_ptr<QueryEngine> {
            PgConnectSettings connect{settings.host, settings.port, settings.database, settings.user,
                                      settings.password, settings.ssl_mode, ""};
            if (settings.redshift) return std::make_shared<RedshiftEngine>(std::move(connect));
            return std::make_shared<PostgreSQLEngine>(std::move(connect));
        },
        hidden);
}

BuiltEngine build_trino_engine(const TrinoSettings& settings) {
    validate_host(settings.host);
    SecretValues hidden;
    if (settings.password) hidden.add(*settings.password);
    return build_and_probe([&] { return std::make_shared<TrinoEngine>(settings); }, hidden);
}

BuiltEngine build_mongodb_engine(const std::string& connection_uri, const std::string& database) {
    validate_mongo_uri(connection_uri);
    // The check reads the trimmed text; the driver refuses blanks around the URI, so it gets that text too.
    const std::string uri(text::trim(connection_uri));
    SecretValues hidden;
    hidden.add(password_in_uri(uri));
    return build_and_probe([&] { return std::make_shared<MongoEngine>(uri, database); }, hidden);
}

BuiltEngine build_stub_engine() {
    auto engine = std::make_shared<LocalStubEngine>();
    return BuiltEngine{table_names(engine->get_schema_info("", "")), engine};
}

}  // namespace varnoth
