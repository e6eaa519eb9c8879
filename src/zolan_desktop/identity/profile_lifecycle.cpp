/*
 * Deletes rows through the knowledge base first and keychain secrets second, so an exception from
 * the row deletion leaves the secrets untouched. The two stores share no transaction, so each
 * function settles what a keychain failure after the row deletion means: the workspace delete logs
 * it, while the two profile deletes let it reach the caller.
 */
#include "identity/profile_lifecycle.hpp"

#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "common/uri_userinfo.hpp"
#include "identity/connection_secrets.hpp"
#include "memory/knowledge_base.hpp"

namespace varnoth {

void delete_workspace_and_secrets(const KnowledgeBase& kb, SecretStore& keychain, const std::string& workspace_id) {
    // The keys are read before the delete, because the rows that name the secrets go with the
    // workspace.
    const auto profiles = kb.list_connection_profiles(workspace_id);
    kb.delete_workspace(workspace_id);
    for (const auto& profile : profiles) {
        // The try sits inside the loop so that one failing secret does not keep the remaining ones
        // from being removed.
        try {
            delete_credential_secret(keychain, workspace_id, profile.profile_key);
        } catch (const std::exception& e) {
            log::warn("zolan_desktop::identity", "secret of profile '" + without_uri_userinfo(profile.profile_key) +
                                                     "' of deleted workspace " + workspace_id +
                                                     " was not removed: " + e.what());
        }
    }
}

void forget_connection_profile(const KnowledgeBase& kb, SecretStore& keychain, const std::string& workspace_id,
                               const std::string& profile_key) {
    kb.delete_connection_profile(workspace_id, profile_key);
    CredentialEntry entry;
    // Only the building of the entry name is guarded; errors of the remove call below pass
    // through.
    try {
        entry = credentials_entry(workspace_id, profile_key);
    } catch (const InvalidInput&) {
        return;  // no entry can exist under such a name
    }
    keychain.remove(entry.service, entry.account);
}

DeleteMode parse_delete_mode(const std::string& mode) {
    // Surrounding spaces are not trimmed, so " block" is refused. The message shows the
    // lower-cased text, 'drop' for "Drop".
    const std::string lower = text::to_lower(mode);
    if (lower == "block") return DeleteMode::block;
    if (lower == "cascade") return DeleteMode::cascade;
    throw InvalidInput("unknown delete mode '" + lower + "' — expected 'block' or 'cascade'");
}

ConnectionDeleteResult connection_delete_safe(const KnowledgeBase& kb, SecretStore& keychain,
                                              const std::string& workspace_id, const std::string& profile_key,
                                              DeleteMode mode) {
    const auto result = kb.connection_delete_with_mode(workspace_id, profile_key, mode);
    // A refused delete must not strip a surviving profile of its secret. Once the row is gone, an
    // exception other than InvalidInput reaches the caller in place of the result.
    if (result.deleted_profile) {
        try {
            const auto entry = credentials_entry(workspace_id, profile_key);
            keychain.remove(entry.service, entry.account);
        } catch (const InvalidInput&) {
        }
    }
    return result;
}

}  // namespace varnoth
