// Stored run targets with their secrets in the keychain. The row's config_json never holds a
// secret value: `secret_access_key`, `session_token` and `service_account_key_json` live in one
// keychain entry per target (service "{application id}.run_targets", account the target id), a
// JSON object of the secret keys that have a value. Readers that run a target get the merged
// document; everything shown to the page is in list form (the three keys removed).
#pragma once
#include "identity/keychain.hpp"
#include "memory/rows/run_target_rows.hpp"
#include "memory/taken_id.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace run_target {

inline constexpr std::array<std::string_view, 3> kSecretKeys = {"secret_access_key", "session_token",
                                                                "service_account_key_json"};

std::string keychain_service();

// The document with the three secret keys removed (members otherwise in stored order); text that
// is not a JSON object is returned unchanged.
std::string list_form(std::string_view config_json);

// The row with its keychain values set into the document. Nothing for an unknown id. A missing
// or unreadable entry, or a stored text that is not a JSON object, leaves config_json as stored.
std::optional<memory::RunTargetRow> get_run_target(const KnowledgeBase& kb, SecretStore& keychain,
                                                   const std::string& run_target_id);

// `limit` defaults to 50 and is clamped to 1..500; rows in list form.
std::vector<memory::RunTargetRow> list_run_targets(const KnowledgeBase& kb, std::optional<std::int64_t> limit);

// Splits the secrets off into the keychain and stores the rest; the stored row in list form.
// A secret member that is a non-empty string sets it, present with any other value clears it,
// absent keeps the target's current value. To create, an id another target holds is refused
// before the keychain is asked anything.
memory::RunTargetRow upsert_run_target(const KnowledgeBase& kb, SecretStore& keychain,
                                       const std::string& run_target_id, const std::string& kind,
                                       const std::string& name, const std::string& config_json,
                                       memory::SaveMode mode = memory::SaveMode::upsert);

// Removes the row and its keychain entry (a keychain failure is only logged).
void delete_run_target(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_target_id);

// Moves secret values that earlier versions stored in config_json into the keychain and rewrites
// those rows without them. The seeded "REPLACE_ME" placeholder is no secret and stays. A keychain
// failure keeps that row as it is and logs a line. Returns the number of rows moved.
int migrate_cleartext_secrets(const KnowledgeBase& kb, SecretStore& keychain);

}  // namespace run_target
}  // namespace varnoth
