#include "sessions/profile_engines.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/log.hpp"
#include "common/uri_userinfo.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/gcloud_adc.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"
#include "nl2sql/schema_signature.hpp"
#include "query_engine/trino/trino_engine.hpp"
#include "sessions/rest_profile_credentials.hpp"
#include "sessions/rest_profile_key_move.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

std::string secret_value(const SecretMap& secrets, const char* name) {
    auto it = secrets.find(name);
    return it == secrets.end() ? std::string() : it->second;
}

SecretValues hidden_values(const SecretMap& secrets, SecretValues values = {}) {
    for (const auto& [name, value] : secrets) values.add(value);
    return values;
}

// Parses a 16-bit port written as digits with one optional leading "+".
std::optional<uint16_t> parse_port_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 5) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// A BigQuery profile without a key runs on application-default credentials, which must exist.
void require_usable_adc() {
    auto detection = gcloud_adc::detect_adc();
    if (detection.available) return;
    throw InvalidInput("BigQuery: no service-account key in keychain and no usable ADC (" +
                       detection.error.value_or("no Application Default Credentials found") +
                       "). Either paste a service-account JSON in the connection wizard or run `gcloud auth "
                       "application-default login`.");
}

std::optional<std::string> unless_empty(std::string text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

ProfileEngine labelled(BuiltEngine built, std::string label) {
    return ProfileEngine{std::move(built.tables), std::move(built.engine), std::move(label)};
}

ProfileEngine build_trino_profile(const Json& config, const SecretMap& secrets) {
    TrinoSettings settings;
    settings.host = first_config_string(config, {"host"});
    settings.port = profile_port(config, 8080);
    settings.catalog = first_config_string(config, {"catalog", "trinoCatalog"});
    settings.schema = first_config_string(config, {"schema", "trinoSchema"});
    settings.user = unless_empty(first_config_string(config, {"user", "username"}));
    settings.password = unless_empty(secret_value(secrets, "password"));
    return labelled(build_trino_engine(settings), "trino");
}

ProfileEngine build_mongodb_profile(const Json& config, const SecretMap& secrets) {
    const std::string uri = secret_value(secrets, "uri");
    if (uri.empty()) throw InvalidInput("MongoDB: connection URI not found in keychain");
    return labelled(build_mongodb_engine(uri, first_config_string(config, {"mongoDatabase", "database"})), "mongodb");
}

ProfileEngine build_rest_json_profile(const Json& config, const SecretMap& secrets) {
    RestJsonSettings settings;
    if (first_config_string(config, {"url", "restUrl"}).empty())
        throw InvalidInput("REST JSON: url missing from saved profile");
    settings.url = rest_profile_url(config, secrets);
    // The quick dialog stores the token as "restBearer".
    std::string bearer = secret_value(secrets, "bearerToken");
    if (bearer.empty()) bearer = secret_value(secrets, "restBearer");
    settings.headers = rest_json_header_pairs(unless_empty(bearer), rest_profile_extra_headers(config, secrets));
    settings.secrets = hidden_values(secrets, rest_json_secrets(settings.headers, settings.url));
    settings.json_pointer = unless_empty(first_config_string(config, {"jsonPointer", "json_pointer"}));
    settings.table_name = first_config_string(config, {"tableName", "table_name"});
    if (settings.table_name.empty()) settings.table_name = "api_dataset";
    return labelled(build_rest_json_engine(settings), "rest_json");
}

ProfileEngine build_cloud_profile(const std::string& provider, const Json& config, const SecretMap& secrets) {
    const bool gcs = provider == "lakehouse_gcp";
    const ProfileScope scope = profile_cloud_scope(config, gcs ? CloudKind::Gcs : CloudKind::S3);
    CloudConnection connection;
    connection.cloud = gcs ? CloudKind::Gcs : CloudKind::S3;
    connection.bucket = scope.bucket;
    if (gcs) {
        connection.service_account_input = secret_value(secrets, "credentials_json");
    } else {
        connection.access_key_id = secret_value(secrets, "access_key_id");
        connection.secret_access_key = secret_value(secrets, "secret_access_key");
        connection.region = first_config_string(config, {"region"});
    }
    const CloudFailureTexts texts = gcs ? CloudFailureTexts{"GCS connect: ", "GCS register: "}
                                        : CloudFailureTexts{"S3 connect: ", "S3 register: "};
    return labelled(build_cloud_scope_engine(connection, scope.scope, texts), provider);
}

}  // namespace

std::string first_config_string(const Json& config, std::initializer_list<const char*> keys) {
    if (!config.is_object()) return {};
    for (const char* key : keys) {
        auto it = config.find(key);
        if (it != config.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return {};
}

uint16_t profile_port(const Json& config, uint16_t fallback) {
    if (!config.is_object()) return fallback;
    auto it = config.find("port");
    if (it == config.end()) return fallback;
    if (it->is_number_unsigned() && it->get<uint64_t>() <= 65535) return static_cast<uint16_t>(it->get<uint64_t>());
    if (it->is_string()) return parse_port_text(it->get_ref<const std::string&>()).value_or(fallback);
    return fallback;
}

std::optional<SecretMap> decode_secret_map(const std::string& text, std::string* reason) {
    auto parsed = parse_json_or_discarded(text);
    if (!parsed.is_object()) {
        if (reason) *reason = parsed.is_discarded() ? "not JSON" : "not a JSON object";
        return std::nullopt;
    }
    SecretMap map;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) {
            if (reason) *reason = "value of `" + key + "` is not a string";
            return std::nullopt;
        }
        map[key] = value.get<std::string>();
    }
    return map;
}

LoadedProfile load_profile_by_key(const KnowledgeBase& kb, SecretStore& keychain, const std::string& profile_key,
                                  const char* context, const std::optional<std::string>& workspace_id) {
    std::optional<memory::ConnectionProfileRow> row;
    std::string workspace = workspace_id.value_or("");
    if (!workspace_id) {
        try {
            workspace = kb.get_active_workspace_id();
        } catch (const std::exception&) {
            // No workspace at all: no profile can be found either.
        }
    }
    // A key with the URL's userinfo that a page still holds names the profile moved to the key
    // without it.
    if (!workspace.empty())
        row = kb.get_connection_profile(workspace, moved_rest_profile_key(kb, workspace, profile_key));
    if (!row) throw InvalidInput("Connection profile '" + without_uri_userinfo(profile_key) + "' not found");

    LoadedProfile loaded{std::move(*row), {}, {}};
    std::string secret_text;
    if (loaded.row.has_secret != 0) {
        auto secret = load_credential_secret(keychain, loaded.row.workspace_id, loaded.row.profile_key);
        if (secret) {
            secret_text = *secret;
            std::string reason;
            if (auto map = decode_secret_map(*secret, &reason))
                loaded.secrets = std::move(*map);
            else
                log::warn("zolan_desktop::sessions",
                          std::string(context) +
                              ": keychain secret JSON failed to parse — engine will run with no credentials "
                              "profile_id=" + loaded.row.profile_id + " error=" + reason);
        }
    }
    if (move_clear_profile_secrets(kb, keychain, loaded.row, loaded.secrets))
        secret_text = load_credential_secret(keychain, loaded.row.workspace_id, loaded.row.profile_key).value_or("");
    move_legacy_rest_profile_key(kb, keychain, loaded.row, loaded.secrets);
    // A digest of the secret, never the secret itself, goes into the stamp.
    loaded.stamp = loaded.row.profile_id + '\n' + loaded.row.workspace_id + '\n' + loaded.row.provider + '\n' +
                   loaded.row.public_config_json + '\n' + std::to_string(loaded.row.has_secret) + '\n' +
                   schema_signature(secret_text);
    return loaded;
}

BigQueryBatchParams profile_bigquery_batch_params(const memory::ConnectionProfileRow& row, const SecretMap& secrets) {
    Json config = parse_json_or_discarded(row.public_config_json);
    return BigQueryBatchParams{member_text(config, "project_id"), member_text(config, "dataset"),
                               secret_value(secrets, "credentials_json")};
}

ProfileEngine build_engine_from_profile(const memory::ConnectionProfileRow& row, const SecretMap& secrets) {
    Json config = parse_json_or_discarded(row.public_config_json);
    if (config.is_discarded()) config = Json::object();
    const std::string& provider = row.provider;

    if (provider == "postgres" || provider == "redshift") {
        PgEngineSettings settings;
        settings.redshift = provider == "redshift";
        settings.host = first_config_string(config, {"host"});
        settings.port = profile_port(config, settings.redshift ? 5439 : 5432);
        settings.database = first_config_string(config, {"database"});
        settings.user = first_config_string(config, {"user", "username"});
        settings.ssl_mode = first_config_string(config, {"sslMode", "ssl_mode"});
        if (settings.ssl_mode.empty()) settings.ssl_mode = "prefer";
        settings.password = secret_value(secrets, "password");
        return labelled(build_pg_engine(settings, hidden_values(secrets)), provider);
    }
    if (provider == "local_stub") return labelled(build_stub_engine(), "local");
    if (provider == "local") {
        std::string path = first_config_string(config, {"path"});
        if (path.empty()) throw InvalidInput("Local engine: path missing from saved profile");
        return labelled(build_local_file_engine(path), "local");
    }
    if (provider == "trino") return build_trino_profile(config, secrets);
    if (provider == "mongodb") return build_mongodb_profile(config, secrets);
    if (provider == "bigquery") {
        BigQueryBatchParams params{first_config_string(config, {"project_id", "projectId"}),
                                   first_config_string(config, {"dataset", "datasetId", "dataset_id"}),
                                   secret_value(secrets, "credentials_json")};
        if (params.project_id.empty()) throw InvalidInput("BigQuery: project_id missing from saved profile");
        if (params.service_account_key_json.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
            require_usable_adc();
        return labelled(build_bigquery_engine(params), provider);
    }
    if (provider == "rest_json") return build_rest_json_profile(config, secrets);
    if (provider == "lakehouse_aws" || provider == "lakehouse_gcp") return build_cloud_profile(provider, config, secrets);
    throw InvalidInput("Provider '" + provider + "' is not supported for one-click activation");
}

}  // namespace varnoth
