#include "identity/connection_secrets.hpp"

#include "common/json_describe.hpp"
#include "memory/secret_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

CredentialEntry credentials_entry(const std::string& workspace_id, const std::string& profile_key) {
    // The same naming as every other per-workspace secret of the knowledge base.
    return {memory::WorkspaceSecrets::service(kCredentialsRole), memory::WorkspaceSecrets::account(workspace_id, profile_key)};
}

std::optional<std::string> load_credential_secret(SecretStore& keychain, const std::string& workspace_id,
                                                  const std::string& profile_key) {
    const auto entry = credentials_entry(workspace_id, profile_key);
    return keychain.get(entry.service, entry.account);
}

void save_credential_secret(SecretStore& keychain, const std::string& workspace_id, const std::string& profile_key,
                            const std::string& payload) {
    const auto entry = credentials_entry(workspace_id, profile_key);
    keychain.set(entry.service, entry.account, payload);
}

bool delete_credential_secret(SecretStore& keychain, const std::string& workspace_id, const std::string& profile_key) {
    const auto entry = credentials_entry(workspace_id, profile_key);
    return keychain.remove(entry.service, entry.account);
}

Json describe_stored_secret(const std::optional<std::string>& payload) {
    if (!payload) return nullptr;
    Json fields = Json::array();
    const Json parsed = parse_json_or_discarded(*payload);
    if (parsed.is_object())
        for (const auto& [name, value] : parsed.items()) fields.push_back(name);
    Json j = Json::object();
    j["stored"] = true;
    j["fields"] = std::move(fields);
    return j;
}

bool apply_detected_credentials(SecretStore& keychain, const cloud_credentials::Env& env,
                                const std::string& workspace_id, const std::string& profile_key,
                                const std::string& connector_id) {
    const auto family = cloud_credentials::credential_family(connector_id);
    if (!family)
        throw InvalidInput("connector '" + connector_id +
                           "' is not an AWS or a Google Cloud connector; detected cloud credentials are applied only "
                           "to a connector of their own family");
    const auto secrets = cloud_credentials::collect_cloud_secrets(*family, env);
    if (secrets.empty()) return false;
    save_credential_secret(keychain, workspace_id, profile_key, cloud_credentials::secret_set_json(secrets));
    return true;
}

}  // namespace varnoth
