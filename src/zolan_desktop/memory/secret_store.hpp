// Where the secret values of knowledge-base rows go instead of the file (run-target keys,
// catalog tokens and the like): the keychain, addressed by role, workspace and key. Rows keep
// only a presence flag or a reference; answers to the page never carry the value.
//
// The keychain itself is the SecretStore interface of identity/keychain.hpp (Secret Service in
// the app, InMemoryKeychain in tests); entries use service "dev.varnoth.desktop.{role}" and
// account "{workspace_id}/{key}", the layout the connection-profile secrets use.
#pragma once
#include "identity/keychain.hpp"

#include <memory>
#include <optional>
#include <string>

namespace varnoth::memory {

class WorkspaceSecrets {
public:
    explicit WorkspaceSecrets(std::shared_ptr<SecretStore> keychain) : keychain_(std::move(keychain)) {}

    // Throws InvalidInput for a role, workspace or key that cannot name an entry unambiguously
    // (empty, or a workspace holding "/").
    void put(const std::string& role, const std::string& workspace_id, const std::string& key, const std::string& value);
    std::optional<std::string> get(const std::string& role, const std::string& workspace_id, const std::string& key);
    // True when an entry was removed; a missing one is not an error.
    bool remove(const std::string& role, const std::string& workspace_id, const std::string& key);

    static std::string service(const std::string& role);
    static std::string account(const std::string& workspace_id, const std::string& key);

private:
    std::shared_ptr<SecretStore> keychain_;
};

}  // namespace varnoth::memory
