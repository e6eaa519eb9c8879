// Engines over bucket objects and REST JSON snapshots, compiled when the embedded engine is part
// of the build. Both fetch their data while they are built, so every failure here is a
// connection failure, cleaned of the credentials before it reaches the page.
#include "sessions/engine_factory.hpp"

#include "common/error.hpp"
#include "query_engine/cloud/cloud_storage_engine.hpp"
#include "query_engine/cloud/rest_json_engine.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth {

namespace {

// Takes the credentials of both clouds without looking at connection.cloud, so the same set serves
// either branch of connect_bucket. The bucket and region are not treated as secrets and can appear
// in error texts.
SecretValues cloud_secrets(const CloudConnection& connection) {
    SecretValues hidden;
    hidden.add(connection.access_key_id);
    hidden.add(connection.secret_access_key);
    hidden.add(connection.service_account_input);
    return hidden;
}

// Returns the concrete engine, not the scrubbing wrapper, because the callers still have to
// register tables on it. Whoever calls this must therefore wrap the result before handing it out.
std::shared_ptr<CloudStorageEngine> connect_bucket(const CloudConnection& connection, const SecretValues& hidden,
                                                   const CloudFailureTexts& texts) {
    auto engine = std::make_shared<CloudStorageEngine>(default_cloud_storage_options());
    try {
        if (connection.cloud == CloudKind::S3)
            engine->connect_s3(connection.bucket, connection.access_key_id, connection.secret_access_key,
                               connection.region);
        else
            engine->connect_gcs(connection.bucket, connection.service_account_input);
    } catch (const std::exception& e) {
        // The prefix is joined on before cleaning, so the whole message passes through the
        // sanitizer.
        throw InvalidInput(sanitize_connection_error(texts.connect + e.what(), hidden));
    }
    return engine;
}

}  // namespace

// Connects first, then registers what lies under the scope. The table list is whatever
// registration reports, so it is known only after that step succeeds.
BuiltEngine build_cloud_scope_engine(const CloudConnection& connection, const std::string& scope,
                                     const CloudFailureTexts& texts) {
    const SecretValues hidden = cloud_secrets(connection);
    auto engine = connect_bucket(connection, hidden, texts);
    ScopeTables tables;
    try {
        tables = engine->register_scope_tables(scope);
    } catch (const std::exception& e) {
        // The connection already stands here, so the text is only redacted and does not go through
        // sanitize_connection_error as a connect failure does.
        throw InvalidInput(hidden.redact(texts.register_scope + e.what()));
    }
    return BuiltEngine{std::move(tables.names), with_secret_scrubbing(std::move(engine), hidden)};
}

// One object becomes one table under the name the caller chose, so that name is the whole table
// list. texts.register_scope is not used on this path: a registration error is passed on redacted
// but without a prefix.
BuiltEngine build_cloud_object_engine(const CloudConnection& connection, const std::string& uri,
                                      const std::string& table_name, const std::string& format,
                                      const CloudFailureTexts& texts) {
    const SecretValues hidden = cloud_secrets(connection);
    auto engine = connect_bucket(connection, hidden, texts);
    try {
        engine->register_table(table_name, uri, format);
    } catch (const std::exception& e) {
        throw InvalidInput(hidden.redact(e.what()));
    }
    return BuiltEngine{{table_name}, with_secret_scrubbing(std::move(engine), hidden)};
}

// The engine's own table name is read before the pointer is moved into the wrapper; after the move
// there would be no engine to ask. The secrets must already be filled in by the caller, since
// nothing here derives them from the headers or URL.
BuiltEngine build_rest_json_engine(const RestJsonSettings& settings) {
    const SecretValues& hidden = settings.secrets;
    try {
        auto engine = RestJsonEngine::connect(settings.url, settings.json_pointer, settings.table_name, settings.headers);
        std::vector<std::string> names{engine->table_name()};
        return BuiltEngine{std::move(names), with_secret_scrubbing(std::move(engine), hidden)};
    } catch (const std::exception& e) {
        throw InvalidInput(sanitize_connection_error(e.what(), hidden));
    }
}

}  // namespace varnoth
