// A REST profile's credentials kept out of its public configuration. The "user:token@" of its URL
// and its extra headers go to the profile's keychain secret; the configuration keeps the URL
// without them, the headers' names, and the names of the secret entries it needs. Every extra
// header value counts as a credential: the page takes the headers as one secret text, and a name
// alone cannot tell an API key from a harmless header.
#pragma once
#include "memory/rows/meta_identity_rows.hpp"
#include "sessions/profile_engines.hpp"

#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;
class SecretStore;

// Secret entries of a REST profile. The extra headers are their JSON text, under the name the quick
// dialog stores them by.
inline constexpr const char* kRestUrlUserinfo = "restUrlUserinfo";
inline constexpr const char* kRestExtraHeaders = "restExtraHeaders";

// True when a profile's public configuration names the secret entry `entry` as one it needs.
bool names_secret(const Json& config, const char* entry);

struct ClearProfileSecrets {
    std::string public_config_json;  // without them
    SecretMap secrets;               // what was taken out
};

// The credentials of a profile's public configuration, taken out of it; nothing when it holds none.
std::optional<ClearProfileSecrets> take_clear_profile_secrets(const std::string& provider,
                                                              const std::string& public_config_json);

// A REST profile's URL and extra headers text with its secrets put back. Throws InvalidInput when
// the configuration names a secret entry that the keychain did not give.
std::string rest_profile_url(const Json& config, const SecretMap& secrets);
std::optional<std::string> rest_profile_extra_headers(const Json& config, const SecretMap& secrets);

// register_connection_profile: the configuration's credentials are added to the profile's keychain
// secret before the row is written, and those the stored profile named and this save does not (its
// headers cleared, its URL's userinfo removed) are taken out of it, so that opening sends what the
// last save named. A keychain that cannot take them or give them up fails the save (nothing is
// written in the clear); so does a key that holds the URL's userinfo.
memory::ConnectionProfileRow save_connection_profile(const KnowledgeBase& kb, SecretStore& keychain,
                                                     const std::string& workspace_id, const std::string& profile_key,
                                                     const std::string& label, const std::string& provider,
                                                     const std::string& public_config_json, bool has_secret);

// A profile stored with its credentials in the clear has them moved to its keychain secret when it
// is opened; `row` and `secrets` then read as the moved profile. A keychain that cannot take them
// leaves the profile as it is (a warning is logged), and it opens as before. True when moved.
bool move_clear_profile_secrets(const KnowledgeBase& kb, SecretStore& keychain, memory::ConnectionProfileRow& row,
                                SecretMap& secrets);

}  // namespace varnoth
