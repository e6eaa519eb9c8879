// A REST profile key made by an older page held the URL's "user:token@"
// (rest_json:https://ana:token@host/...:table). The key is stored, shown and names the keychain
// entry, so the token stayed in the clear whatever the keychain held. Such a profile is moved to
// the key without it when it is opened.
#pragma once
#include "memory/rows/meta_identity_rows.hpp"
#include "sessions/profile_engines.hpp"

#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;
class SecretStore;

// The key of `row` without its URL's userinfo, when `row` is a REST profile whose key holds the
// userinfo its keychain secret (`secrets`) holds; nothing otherwise. A key whose part after "@"
// only looks like userinfo (a table named "a@b") holds no secret's userinfo, and is left alone.
std::optional<std::string> legacy_rest_profile_clean_key(const memory::ConnectionProfileRow& row,
                                                          const SecretMap& secrets);

// Moves such a profile to its clean key: the keychain entry is written under the new name first,
// then the profile and the rows naming its key move in one transaction, then the old entry is
// deleted. A keychain that refuses, a clean key another profile holds, or a save in between
// leaves everything as it was (a warning names the profile by id). True when moved; `row` then
// reads as the moved profile.
bool move_legacy_rest_profile_key(const KnowledgeBase& kb, SecretStore& keychain, memory::ConnectionProfileRow& row,
                                  const SecretMap& secrets);

}  // namespace varnoth
