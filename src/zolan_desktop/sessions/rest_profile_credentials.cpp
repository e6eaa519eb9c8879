#include "sessions/rest_profile_credentials.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/uri_userinfo.hpp"
#include "identity/connection_secrets.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace varnoth {

namespace {

// The configuration member naming the secret entries the profile needs, and the one naming the
// extra headers (their values are in the keychain).
constexpr const char* kKeychainSecrets = "keychainSecrets";
constexpr const char* kExtraHeaderNames = "extraHeaderNames";

constexpr const char* kUrlKeys[] = {"url", "restUrl"};
constexpr const char* kHeaderKeys[] = {"extraHeadersJson", "extra_headers_json"};

void name_secret(Json& config, const char* entry) {
    if (names_secret(config, entry)) return;
    Json& names = config[kKeychainSecrets];
    if (!names.is_array()) names = Json::array();
    names.push_back(entry);
}

std::string secret_or_empty(const SecretMap& secrets, const char* name) {
    auto it = secrets.find(name);
    return it == secrets.end() ? std::string() : it->second;
}

// The URL the builder reads keeps its userinfo in the keychain; any other URL member loses its own,
// which nothing reads. True when a URL lost one.
bool take_url_userinfo(Json& config, SecretMap& taken) {
    bool found = false;
    const std::string used = first_config_string(config, {"url", "restUrl"});
    for (const char* key : kUrlKeys) {
        auto it = config.find(key);
        if (it == config.end() || !it->is_string()) continue;
        UriUserinfo split = split_uri_userinfo(it->get_ref<const std::string&>());
        if (split.userinfo.empty()) continue;
        if (it->get_ref<const std::string&>() == used) taken[kRestUrlUserinfo] = split.userinfo;
        *it = std::move(split.uri);
        found = true;
    }
    // Named after the loop: a new member moves the others.
    if (taken.count(kRestUrlUserinfo)) name_secret(config, kRestUrlUserinfo);
    return found;
}

// The text the builder reads goes to the keychain whole, read or not; every header member leaves
// the configuration, whatever its type. True when there was one.
bool take_extra_headers(Json& config, SecretMap& taken) {
    const std::string used = first_config_string(config, {"extraHeadersJson", "extra_headers_json"});
    bool found = false;
    for (const char* key : kHeaderKeys) found = config.erase(key) > 0 || found;
    if (used.empty()) return found;
    taken[kRestExtraHeaders] = used;
    name_secret(config, kRestExtraHeaders);
    Json names = Json::array();
    const Json parsed = parse_json_or_discarded(used);
    if (parsed.is_object())
        for (const auto& [name, value] : parsed.items()) names.push_back(name);
    config[kExtraHeaderNames] = std::move(names);
    return true;
}

// The entries the stored profile named that `config_json`, the one being saved, names no longer: a
// save that clears the headers or the URL's userinfo takes them out of the keychain. Only named
// ones: the quick dialog keeps its own restExtraHeaders there, named by no configuration.
std::vector<std::string> dropped_secret_entries(const KnowledgeBase& kb, const std::string& workspace_id,
                                                const std::string& profile_key, const std::string& config_json) {
    auto stored = kb.get_connection_profile(workspace_id, profile_key);
    if (!stored || stored->provider != "rest_json") return {};
    const Json before = parse_json_or_discarded(stored->public_config_json);
    const Json after = parse_json_or_discarded(config_json);
    std::vector<std::string> dropped;
    for (const char* entry : {kRestUrlUserinfo, kRestExtraHeaders})
        if (names_secret(before, entry) && !names_secret(after, entry)) dropped.emplace_back(entry);
    return dropped;
}

// The profile's keychain secret without `dropped` and with `taken` added (its entries win); the
// merged map. A secret left with no entries is deleted.
SecretMap store_in_keychain(SecretStore& keychain, const std::string& workspace_id, const std::string& profile_key,
                            const SecretMap& taken, const std::vector<std::string>& dropped = {}) {
    SecretMap merged;
    auto stored = load_credential_secret(keychain, workspace_id, profile_key);
    if (stored) {
        std::string reason;
        auto map = decode_secret_map(*stored, &reason);
        if (!map)
            throw InvalidInput("the profile's keychain secret cannot be changed: it is " + reason +
                               ", not a JSON object of texts");
        merged = std::move(*map);
    }
    for (const auto& name : dropped) merged.erase(name);
    for (const auto& [name, value] : taken) merged[name] = value;
    if (merged.empty()) {
        if (stored) delete_credential_secret(keychain, workspace_id, profile_key);
        return merged;
    }
    Json payload = Json::object();
    for (const auto& [name, value] : merged) payload[name] = value;
    save_credential_secret(keychain, workspace_id, profile_key, payload.dump());
    return merged;
}

}  // namespace

bool names_secret(const Json& config, const char* entry) {
    if (!config.is_object()) return false;
    auto it = config.find(kKeychainSecrets);
    if (it == config.end() || !it->is_array()) return false;
    return std::any_of(it->begin(), it->end(), [&](const Json& name) { return name.is_string() && name == entry; });
}

std::optional<ClearProfileSecrets> take_clear_profile_secrets(const std::string& provider,
                                                              const std::string& public_config_json) {
    if (provider != "rest_json") return std::nullopt;
    Json config = parse_json_or_discarded(public_config_json);
    if (!config.is_object()) return std::nullopt;
    ClearProfileSecrets out;
    const bool had_userinfo = take_url_userinfo(config, out.secrets);
    const bool had_headers = take_extra_headers(config, out.secrets);
    if (!had_userinfo && !had_headers) return std::nullopt;
    out.public_config_json = config.dump();
    return out;
}

std::string rest_profile_url(const Json& config, const SecretMap& secrets) {
    const std::string url = first_config_string(config, {"url", "restUrl"});
    if (!names_secret(config, kRestUrlUserinfo)) return url;
    const std::string userinfo = secret_or_empty(secrets, kRestUrlUserinfo);
    if (userinfo.empty()) throw InvalidInput("REST JSON: the URL's user and token were not found in keychain");
    return with_uri_userinfo(url, userinfo);
}

std::optional<std::string> rest_profile_extra_headers(const Json& config, const SecretMap& secrets) {
    std::string text = secret_or_empty(secrets, kRestExtraHeaders);
    if (text.empty() && names_secret(config, kRestExtraHeaders))
        throw InvalidInput("REST JSON: extra headers not found in keychain");
    if (text.empty()) text = first_config_string(config, {"extraHeadersJson", "extra_headers_json"});
    if (text.empty()) return std::nullopt;
    return text;
}

memory::ConnectionProfileRow save_connection_profile(const KnowledgeBase& kb, SecretStore& keychain,
                                                     const std::string& workspace_id, const std::string& profile_key,
                                                     const std::string& label, const std::string& provider,
                                                     const std::string& public_config_json, bool has_secret) {
    auto taken = take_clear_profile_secrets(provider, public_config_json);
    const std::string& config_json = taken ? taken->public_config_json : public_config_json;
    const auto dropped = dropped_secret_entries(kb, workspace_id, profile_key, config_json);
    if (!taken && dropped.empty())
        return kb.upsert_connection_profile(workspace_id, profile_key, label, provider, config_json, has_secret);
    if (!kb.get_workspace(workspace_id)) throw InvalidInput("workspace not found");
    const std::string userinfo = taken ? secret_or_empty(taken->secrets, kRestUrlUserinfo) : std::string();
    if (!userinfo.empty() && profile_key.find(userinfo) != std::string::npos)
        throw InvalidInput("Connection not saved: its profile key holds the URL's user and token");
    // The keychain first: a save it refuses writes no row.
    try {
        store_in_keychain(keychain, workspace_id, profile_key, taken ? taken->secrets : SecretMap(), dropped);
    } catch (const std::exception& e) {
        throw InvalidInput(std::string(taken ? "Connection not saved: its URL or headers carry credentials, and they "
                                               "could not be stored in the keychain: "
                                             : "Connection not saved: the credentials it no longer names could not "
                                               "be removed from the keychain: ") +
                           e.what());
    }
    return kb.upsert_connection_profile(workspace_id, profile_key, label, provider, config_json,
                                        taken ? true : has_secret);
}

bool move_clear_profile_secrets(const KnowledgeBase& kb, SecretStore& keychain, memory::ConnectionProfileRow& row,
                                SecretMap& secrets) {
    auto taken = take_clear_profile_secrets(row.provider, row.public_config_json);
    if (!taken) return false;
    try {
        SecretMap merged = store_in_keychain(keychain, row.workspace_id, row.profile_key, taken->secrets);
        if (!kb.replace_connection_profile_config(row.workspace_id, row.profile_key, row.public_config_json,
                                                  taken->public_config_json, true))
            return false;  // saved again meanwhile: that save moved its own
        row.public_config_json = std::move(taken->public_config_json);
        row.has_secret = 1;
        secrets = std::move(merged);
        return true;
    } catch (const std::exception& e) {
        // By id: an older page put the URL, userinfo and all, into the profile key.
        log::warn("zolan_desktop::sessions", "profile_id=" + row.profile_id +
                                                 ": credentials left in the saved configuration, the keychain did "
                                                 "not take them: " + e.what());
        return false;
    }
}

}  // namespace varnoth
