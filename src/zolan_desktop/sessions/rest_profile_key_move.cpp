#include "sessions/rest_profile_key_move.hpp"

#include "common/log.hpp"
#include "common/uri_userinfo.hpp"
#include "identity/connection_secrets.hpp"
#include "memory/knowledge_base.hpp"
#include "sessions/rest_profile_credentials.hpp"

namespace varnoth {

namespace {

constexpr const char* kLogTarget = "zolan_desktop::sessions";

// By id: the key holds the token.
bool left_as_it_was(const memory::ConnectionProfileRow& row, const std::string& why) {
    log::warn(kLogTarget, "profile_id=" + row.profile_id +
                              ": left under its key, which holds the URL's user and token: " + why);
    return false;
}

}  // namespace

std::optional<std::string> legacy_rest_profile_clean_key(const memory::ConnectionProfileRow& row,
                                                          const SecretMap& secrets) {
    if (row.provider != "rest_json") return std::nullopt;
    UriUserinfo split = split_uri_userinfo(row.profile_key);
    if (split.userinfo.empty()) return std::nullopt;
    const auto stored = secrets.find(kRestUrlUserinfo);
    if (stored == secrets.end() || stored->second != split.userinfo) return std::nullopt;
    return std::move(split.uri);
}

bool move_legacy_rest_profile_key(const KnowledgeBase& kb, SecretStore& keychain, memory::ConnectionProfileRow& row,
                                  const SecretMap& secrets) {
    const auto clean = legacy_rest_profile_clean_key(row, secrets);
    if (!clean) return false;
    const std::string& workspace = row.workspace_id;
    if (auto other = kb.get_connection_profile(workspace, *clean))
        return left_as_it_was(row, "profile_id=" + other->profile_id + " has the key without them");

    // The new entry first: a keychain that refuses it leaves the profile where it is.
    bool wrote_entry = false;
    try {
        const auto payload = load_credential_secret(keychain, workspace, row.profile_key);
        if (!payload) return left_as_it_was(row, "its keychain secret was not found");
        const auto existing = load_credential_secret(keychain, workspace, *clean);
        // An equal one is this move's own, left by a move cut short.
        if (existing && *existing != *payload)
            return left_as_it_was(row, "the keychain holds another secret under the key without them");
        if (!existing) {
            save_credential_secret(keychain, workspace, *clean, *payload);
            wrote_entry = true;
        }
    } catch (const std::exception& e) {
        return left_as_it_was(row, std::string("the keychain did not take its secret: ") + e.what());
    }

    std::string failure;
    try {
        if (!kb.rename_connection_profile_key(workspace, row.profile_key, *clean, row.public_config_json))
            failure = "it was saved or moved meanwhile";
    } catch (const std::exception& e) {
        failure = std::string("the knowledge base did not take the new key: ") + e.what();
    }
    if (!failure.empty()) {
        // An opening that moved it meanwhile uses the new entry: it stays then.
        try {
            if (wrote_entry && !kb.get_connection_profile(workspace, *clean))
                delete_credential_secret(keychain, workspace, *clean);
        } catch (const std::exception& e) {
            failure += std::string("; its copy in the keychain was not removed: ") + e.what();
        }
        return left_as_it_was(row, failure);
    }

    try {
        delete_credential_secret(keychain, workspace, row.profile_key);
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "profile_id=" + row.profile_id +
                                  ": moved to the key without the URL's user and token, but its keychain entry "
                                  "under the old key was not removed: " + e.what());
    }
    row.profile_key = *clean;
    return true;
}

}  // namespace varnoth
