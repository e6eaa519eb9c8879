// Deletions that span the knowledge base and the keychain: a workspace with its profiles'
// secrets, one profile with its secret, and the guarded delete with dependent datasets.
#pragma once
#include "identity/keychain.hpp"
#include "memory/identity_store.hpp"

#include <string>

namespace varnoth {

class KnowledgeBase;

// Deletes the workspace (rows first, in one transaction), then the secrets of the profiles it
// had. Keychain failures are logged and never fail the call: the workspace is already gone.
void delete_workspace_and_secrets(const KnowledgeBase& kb, SecretStore& keychain, const std::string& workspace_id);

// Deletes the profile row, then its secret; a keychain failure other than "no entry" is
// reported (the row stays deleted).
void forget_connection_profile(const KnowledgeBase& kb, SecretStore& keychain, const std::string& workspace_id,
                               const std::string& profile_key);

// "block" or "cascade" in any letter case; anything else is refused with the mode shown.
DeleteMode parse_delete_mode(const std::string& mode);

// The guarded delete, then (only when the profile row went) its secret.
ConnectionDeleteResult connection_delete_safe(const KnowledgeBase& kb, SecretStore& keychain,
                                              const std::string& workspace_id, const std::string& profile_key,
                                              DeleteMode mode);

}  // namespace varnoth
