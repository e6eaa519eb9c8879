#include "sessions/rest_profile_key_move.hpp"

#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/uri_userinfo.hpp"
#include "identity/connection_secrets.hpp"
#include "memory/knowledge_base.hpp"
#include "sessions/rest_profile_credentials.hpp"

#include <mutex>
#include <set>

namespace varnoth {

namespace {

constexpr const char* kLogTarget = "zolan_desktop::sessions";

// By id: the key holds the token.
bool left_as_it_was(const memory::ConnectionProfileRow& row, const std::string& why) {
    log::warn(kLogTarget, "profile_id=" + row.profile_id +
                              ": left under its key, which holds the URL's user and token: " + why);
    return false;
}

// A move opens the profile as an engine would, so that credentials still in its configuration
// move to the keychain first (the key's userinfo must be the secret's). True when it moved.
bool try_move(const KnowledgeBase& kb, SecretStore& keychain, const memory::ConnectionProfileRow& row) {
    try {
        const auto loaded = load_profile_by_key(kb, keychain, row.profile_key, "move_legacy_rest_profile_key",
                                                row.workspace_id);
        return loaded.row.profile_key != row.profile_key;
    } catch (const std::exception& e) {
        return left_as_it_was(row, e.what());
    }
}

// Set on a moved profile's configuration while the keychain still holds the entry under its old
// key (its deletion was refused), so that each start asks the keychain only for such profiles.
// The mark names no key: the old one holds the token.
constexpr const char* kOldEntryLeft = "oldKeyEntryLeft";

// `config` with the mark set or taken away.
std::string with_old_entry_mark(const std::string& config, bool left) {
    Json parsed = parse_json_or_discarded(config);
    if (!parsed.is_object()) return config;
    if (left)
        parsed[kOldEntryLeft] = true;
    else
        parsed.erase(kOldEntryLeft);
    return parsed.dump();
}

bool marked_old_entry_left(const memory::ConnectionProfileRow& row) {
    const Json config = parse_json_or_discarded(row.public_config_json);
    const auto it = config.is_object() ? config.find(kOldEntryLeft) : config.end();
    return config.is_object() && it != config.end() && *it == true;
}

// The entry a move left under the old key when the keychain refused to delete it. Its name is the
// moved key with the userinfo its secret keeps put back; it goes only while no profile holds that
// key. Throws what the keychain throws.
void remove_entry_left_by_a_move(const KnowledgeBase& kb, SecretStore& keychain,
                                 const memory::ConnectionProfileRow& row) {
    if (row.provider != "rest_json" || looks_like_legacy_rest_key(row) || !marked_old_entry_left(row)) return;
    const auto payload = load_credential_secret(keychain, row.workspace_id, row.profile_key);
    const auto secrets = payload ? decode_secret_map(*payload, nullptr) : std::nullopt;
    const auto userinfo = secrets ? secrets->find(kRestUrlUserinfo) : SecretMap::const_iterator();
    if (secrets && userinfo != secrets->end() && !userinfo->second.empty()) {
        const std::string old_key = with_uri_userinfo(row.profile_key, userinfo->second);
        if (old_key != row.profile_key && !kb.get_connection_profile(row.workspace_id, old_key) &&
            delete_credential_secret(keychain, row.workspace_id, old_key))
            log::info(kLogTarget, "profile_id=" + row.profile_id +
                                      ": its keychain entry under the key with the URL's user and token was removed");
    }
    // Deleted, or nothing left to find: the mark goes (a save in between has dropped it already).
    kb.replace_connection_profile_config(row.workspace_id, row.profile_key, row.public_config_json,
                                         with_old_entry_mark(row.public_config_json, false), row.has_secret != 0);
}

// The profiles whose move the list has tried again in this process.
struct ListedTries {
    std::mutex mutex;
    std::set<std::string> profile_ids;
};

// True the first time only for each profile.
bool first_listed_try(const std::string& profile_id) {
    static ListedTries tries;
    std::lock_guard lock(tries.mutex);
    return tries.profile_ids.insert(profile_id).second;
}

// Every occurrence of "userinfo@" taken out of `text`.
std::string without_userinfo_text(std::string text, const std::string& userinfo) {
    const std::string needle = userinfo + "@";
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at))
        text.erase(at, needle.size());
    return text;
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
                                  "under the old key was not removed (tried again at the next start): " + e.what());
        const std::string marked = with_old_entry_mark(row.public_config_json, true);
        if (kb.replace_connection_profile_config(workspace, *clean, row.public_config_json, marked, true))
            row.public_config_json = marked;
    }
    row.profile_key = *clean;
    return true;
}

bool looks_like_legacy_rest_key(const memory::ConnectionProfileRow& row) {
    return row.provider == "rest_json" && !split_uri_userinfo(row.profile_key).userinfo.empty();
}

std::string moved_rest_profile_key(const KnowledgeBase& kb, const std::string& workspace_id,
                                   const std::string& profile_key) {
    std::string clean = without_uri_userinfo(profile_key);
    if (clean == profile_key || workspace_id.empty()) return profile_key;
    if (kb.get_connection_profile(workspace_id, profile_key)) return profile_key;
    const auto moved = kb.get_connection_profile(workspace_id, clean);
    return moved && moved->provider == "rest_json" ? clean : profile_key;
}

std::string moved_rest_profile_key(const KnowledgeBase& kb, const std::string& profile_key) {
    if (without_uri_userinfo(profile_key) == profile_key) return profile_key;
    std::string workspace;
    try {
        workspace = kb.get_active_workspace_id();
    } catch (const std::exception&) {
        // No workspace: no profile was moved in it.
    }
    return moved_rest_profile_key(kb, workspace, profile_key);
}

int move_legacy_rest_profile_keys(const KnowledgeBase& kb, SecretStore& keychain) {
    int moved = 0;
    bool keychain_answers = true;
    for (const auto& workspace : kb.list_workspaces()) {
        for (const auto& row : kb.list_connection_profiles(workspace.workspace_id)) {
            if (looks_like_legacy_rest_key(row)) {
                if (try_move(kb, keychain, row)) ++moved;
                continue;
            }
            if (!keychain_answers) continue;
            try {
                remove_entry_left_by_a_move(kb, keychain, row);
            } catch (const std::exception& e) {
                // One warning: a keychain that refuses one entry refuses the others.
                log::warn(kLogTarget, "profile_id=" + row.profile_id +
                                          ": a keychain entry under a key with the URL's user and token may be left "
                                          "(tried again at the next start): " + e.what());
                keychain_answers = false;
            }
        }
    }
    return moved;
}

std::vector<memory::ConnectionProfileRow> list_profiles_moving_legacy_keys(const KnowledgeBase& kb,
                                                                           SecretStore& keychain,
                                                                           const std::string& workspace_id) {
    auto rows = kb.list_connection_profiles(workspace_id);
    bool moved = false;
    for (const auto& row : rows)
        if (looks_like_legacy_rest_key(row) && first_listed_try(row.profile_id))
            moved = try_move(kb, keychain, row) || moved;
    if (moved) rows = kb.list_connection_profiles(workspace_id);
    for (auto& row : rows)
        if (looks_like_legacy_rest_key(row))
            row.label = without_userinfo_text(std::move(row.label), split_uri_userinfo(row.profile_key).userinfo);
    return rows;
}

}  // namespace varnoth
