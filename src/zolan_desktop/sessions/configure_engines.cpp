/*
 * Serves the configure commands: each one builds an engine from its request and passes it to a
 * shared step that installs it and returns its table names. Building comes first as an argument of
 * that step, so a build that throws never reaches the install. No profile is passed along, so
 * these installs are not tied to a saved one.
 */
#include "sessions/configure_engines.hpp"

#include "common/error.hpp"
#include "common/json.hpp"
#include "common/unicode_text.hpp"
#include "sessions/analytical_session.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {


}  // namespace

std::vector<std::string> install_built_engine(const AppState& app, BuiltEngine built,
                                              std::optional<std::string> public_settings) {
    // The engine is handed over here and the table list stays behind in `built`, to be moved out
    // once the install has returned.
    install_engine(app, std::move(built.engine), std::nullopt, std::move(public_settings));
    return std::move(built.tables);
}

std::vector<std::string> configure_pg_engine(const AppState& app, const PgEngineSettings& settings) {
    // What names the server's tables (a bronze dataset's sink URI); never the password.
    const Json where = {{"host", settings.host}, {"port", settings.port}, {"database", settings.database}};
    // Only these three settings are recorded, so user details in `settings` stay out of the
    // session as well.
    return install_built_engine(app, build_pg_engine(settings, {}), where.dump());
}

std::vector<std::string> configure_local_stub_engine(const AppState& app) {
    return install_built_engine(app, build_stub_engine());
}

std::vector<std::string> configure_local_engine(const AppState& app, const std::string& path) {
    return install_built_engine(app, build_local_file_engine(path));
}


// The parsed URI decides two things separately: its scheme picks which credentials are copied, and
// its format picks between one object and a scope.
std::vector<std::string> configure_lakehouse_engine(const AppState& app, const LakehouseEngineRequest& request) {
    const BucketUriTarget target = parse_bucket_uri_target(request.bucket_uri);
    CloudConnection connection;
    connection.cloud = target.cloud;
    connection.bucket = target.bucket;
    if (target.cloud == CloudKind::S3) {
        connection.access_key_id = request.aws_access_key;
        connection.secret_access_key = request.aws_secret_key;
        connection.region = request.aws_region;
    } else {
        connection.service_account_input = request.gcp_key;
    }
    const CloudFailureTexts texts{target.cloud == CloudKind::S3 ? "Failed to connect to S3: " : "Failed to connect to GCS: ",
                                  "Failed to register bucket/folder scope: "};
    if (target.format)
        return install_built_engine(app, build_cloud_object_engine(connection, request.bucket_uri,
                                                                   target.table_name, *target.format, texts));
    return install_built_engine(app, build_cloud_scope_engine(connection, request.bucket_uri, texts));
}

std::vector<std::string> configure_rest_json_engine(const AppState& app, const RestJsonEngineRequest& request) {
    RestJsonSettings settings;
    settings.url = std::string(text::trim(request.url));
    // Checked after trimming, so a URL of spaces is refused here before the headers are parsed or
    // anything is fetched.
    if (settings.url.empty()) throw InvalidInput("URL is required");
    settings.headers = rest_json_header_pairs(request.bearer_token, request.extra_headers_json);
    // Derived from the finished header pairs, so it must follow the line above; otherwise the
    // bearer token and extra headers would be missing from the set used to clean errors.
    settings.secrets = rest_json_secrets(settings.headers, settings.url);
    settings.table_name = text::non_blank(request.table_name).value_or("api_dataset");
    settings.json_pointer = text::non_blank(request.json_pointer);
    return install_built_engine(app, build_rest_json_engine(settings));
}

}  // namespace varnoth
