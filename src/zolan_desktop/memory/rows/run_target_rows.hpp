// Records of run targets and of the dry-run policy and temporary artifacts. All write snake_case
// keys.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::memory {

// Settings of a run target's configuration that are secrets: they never leave the back end.
inline constexpr std::string_view kRunTargetSecretKeys[] = {"secret_access_key", "session_token",
                                                           "service_account_key_json"};
inline constexpr std::string_view kSecretMask = "********";

// The configuration text as it may be shown: every secret setting (at any depth) that holds a
// value is replaced by kSecretMask. Empty values and the seeded "REPLACE_ME" placeholder stay,
// so an unconfigured target still reads as unconfigured. Text that is not JSON gives "{}", since
// where its secrets are cannot be told. Unchanged text is returned as it is.
std::string mask_run_target_secrets(std::string_view config_json);

// JSON form carries config_json masked (record_to_json is specialised below); readers that need
// the real settings use the fields.
struct RunTargetRow {
    std::string run_target_id;
    std::string kind;
    std::string name;
    std::string config_json;
    std::string updated_at;

    static const RecordSchema<RunTargetRow>& schema();
};

template <>
Json record_to_json<RunTargetRow>(const RunTargetRow& row);

struct DryRunWorkspacePolicyRow {
    std::int64_t id = 0;
    std::optional<std::string> temp_prefix_uri;
    std::int64_t retention_ttl_seconds = 0;
    std::string cleanup_policy;
    std::int64_t allow_temp_writes = 0;
    std::string updated_at;

    static const RecordSchema<DryRunWorkspacePolicyRow>& schema();
};

struct DryRunTempArtifactRow {
    std::string artifact_id;
    std::string pipeline_id;
    std::string uri;
    std::string created_at;
    std::string expires_at;
    std::string status;

    static const RecordSchema<DryRunTempArtifactRow>& schema();
};

}  // namespace varnoth::memory
