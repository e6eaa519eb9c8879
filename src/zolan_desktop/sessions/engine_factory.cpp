#include "sessions/engine_factory.hpp"

#include "common/error.hpp"
#include "query_engine/postgres_engine.hpp"
#include "query_engine/stub_engine.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth {

namespace {

std::vector<std::string> table_names(const SchemaInfo& schema) {
    std::vector<std::string> names;
    for (const auto& table : schema.tables) names.push_back(table.name);
    return names;
}

}  // namespace

BuiltEngine build_pg_engine(const PgEngineSettings& settings, const SecretValues& secrets) {
    validate_host(settings.host);
    validate_database(settings.database);
    SecretValues hidden = secrets;
    hidden.add(settings.password);
    try {
        PgConnectSettings connect{settings.host, settings.port, settings.database, settings.user, settings.password,
                                  settings.ssl_mode, ""};
        std::shared_ptr<QueryEngine> engine;
        if (settings.redshift)
            engine = std::make_shared<RedshiftEngine>(std::move(connect));
        else
            engine = std::make_shared<PostgreSQLEngine>(std::move(connect));
        auto names = table_names(engine->get_schema_info("", ""));
        return BuiltEngine{std::move(names), with_secret_scrubbing(std::move(engine), std::move(hidden))};
    } catch (const std::exception& e) {
        throw InvalidInput(sanitize_connection_error(e.what(), hidden));
    }
}

BuiltEngine build_stub_engine() {
    auto engine = std::make_shared<LocalStubEngine>();
    return BuiltEngine{table_names(engine->get_schema_info("", "")), engine};
}

}  // namespace varnoth
