// The keychain entry of a connection profile's secret. The account names the workspace and the
// profile key, so profiles with the same key in two workspaces keep separate secrets and deleting
// one never touches the other. The payload is opaque text (by convention a JSON object of the
// connection's secret fields); it stays in the back end: the page learns only which fields exist.
#pragma once
#include "common/json.hpp"
#include "identity/cloud_credentials.hpp"
#include "identity/keychain.hpp"

#include <optional>
#include <string>

namespace varnoth {

// Service "dev.varnoth.desktop.credentials" (the application identifier and the role).
inline constexpr const char* kCredentialsRole = "credentials";

struct CredentialEntry {
    std::string service;
    std::string account;  // "{workspace_id}/{profile_key}"
};

// Throws InvalidInput for a workspace id or key that cannot name an entry unambiguously (empty,
// or a workspace id holding "/").
CredentialEntry credentials_entry(const std::string& workspace_id, const std::string& profile_key);

// The payload, nothing when no entry exists, KeychainError for every other failure. For the
// back end only (engine sessions, publishing); never hand the result to the page.
std::optional<std::string> load_credential_secret(SecretStore& keychain, const std::string& workspace_id,
                                                  const std::string& profile_key);
void save_credential_secret(SecretStore& keychain, const std::string& workspace_id, const std::string& profile_key,
                            const std::string& payload);
// True when an entry was removed; a missing one is not an error.
bool delete_credential_secret(SecretStore& keychain, const std::string& workspace_id, const std::string& profile_key);

// What the page may know of a stored secret: null when none is stored, otherwise
// {"stored": true, "fields": [names of the payload's members]} (no values; a payload that is not
// a JSON object lists no fields).
Json describe_stored_secret(const std::optional<std::string>& payload);

// Collects the cloud credentials on this machine for the connector's own family and stores them
// as the profile's secret, replacing it. False when nothing was found (the keychain is not
// touched). Throws InvalidInput for a connector that is not of exactly one cloud family.
bool apply_detected_credentials(SecretStore& keychain, const cloud_credentials::Env& env,
                                const std::string& workspace_id, const std::string& profile_key,
                                const std::string& connector_id);

}  // namespace varnoth
