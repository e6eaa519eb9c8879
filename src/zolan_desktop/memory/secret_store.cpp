/*
 * Maps a role, workspace and key to a keychain service and account, then forwards each operation
 * to the shared keychain. Both names are built before the keychain is called, so a rejected part
 * throws without touching any entry.
 */
#include "memory/secret_store.hpp"

namespace varnoth::memory {

std::string WorkspaceSecrets::service(const std::string& role) {
    if (role.empty()) throw InvalidInput("secret role cannot be empty");
    return "dev.varnoth.desktop." + role;
}

std::string WorkspaceSecrets::account(const std::string& workspace_id, const std::string& key) {
    // The first "/" separates workspace from key, so only the workspace must be free of it: "ws1"
    // with "a/b" gives "ws1/a/b", which still splits one way.
    if (workspace_id.empty() || workspace_id.find('/') != std::string::npos)
        throw InvalidInput("invalid workspace id for a secret: " + workspace_id);
    if (key.empty()) throw InvalidInput("secret key cannot be empty");
    return workspace_id + "/" + key;
}

void WorkspaceSecrets::put(const std::string& role, const std::string& workspace_id, const std::string& key,
                           const std::string& value) {
    keychain_->set(service(role), account(workspace_id, key), value);
}

std::optional<std::string> WorkspaceSecrets::get(const std::string& role, const std::string& workspace_id,
                                                 const std::string& key) {
    return keychain_->get(service(role), account(workspace_id, key));
}

bool WorkspaceSecrets::remove(const std::string& role, const std::string& workspace_id, const std::string& key) {
    return keychain_->remove(service(role), account(workspace_id, key));
}

}  // namespace varnoth::memory
