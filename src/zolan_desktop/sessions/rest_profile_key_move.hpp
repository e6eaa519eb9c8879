// A REST profile key made by an older page held the URL's "user:token@"
// (rest_json:https://ana:token@host/...:table). The key is stored, shown and names the keychain
// entry, so the token stayed in the clear whatever the keychain held. Such a profile is moved to
// the key without it when it is opened, when the app starts, and when the list shows it.
#pragma once
#include "memory/rows/meta_identity_rows.hpp"
#include "sessions/profile_engines.hpp"

#include <optional>
#include <string>
#include <vector>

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

// True when `row` is a REST profile whose key has a userinfo in its URL's authority: the text
// alone, no keychain read. Only such a row can be one to move.
bool looks_like_legacy_rest_key(const memory::ConnectionProfileRow& row);

// The key that `profile_key`, as a page sends it, names in `workspace_id`: a key with the URL's
// userinfo that no profile holds names the REST profile moved to the key without it; every other
// key names itself. An empty workspace resolves nothing.
std::string moved_rest_profile_key(const KnowledgeBase& kb, const std::string& workspace_id,
                                   const std::string& profile_key);
// The same in the active workspace, for the rows that name a key in no workspace (schema
// snapshots, PII tags); `profile_key` itself when there is none.
std::string moved_rest_profile_key(const KnowledgeBase& kb, const std::string& profile_key);

// Once when the app opens the knowledge base: every profile that looks like such a one is opened
// (its secrets read) and moved as opening moves it, and the keychain entry under such a key that a
// moved profile left behind (its deletion refused) is deleted. A profile or entry that stays is
// named by id in a warning; nothing throws. The number of profiles moved.
int move_legacy_rest_profile_keys(const KnowledgeBase& kb, SecretStore& keychain);

// The profiles of `workspace_id` as the list shows them. A row that still looks like such a one
// is tried once more per process (ordinary rows read no keychain); one that stays keeps its key,
// which the page acts on, but its label loses the key's userinfo.
std::vector<memory::ConnectionProfileRow> list_profiles_moving_legacy_keys(const KnowledgeBase& kb,
                                                                           SecretStore& keychain,
                                                                           const std::string& workspace_id);

}  // namespace varnoth
