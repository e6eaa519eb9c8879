/*
 * Describes the run target and dry-run records, and keeps secret settings out of the JSON form of
 * a run target. record_to_json copies the row, passes the copy's config_json through
 * mask_run_target_secrets and then writes the fields by way of the schema. The row itself keeps
 * the real settings.
 */
#include "zolan_desktop/memory/rows/run_target_rows.hpp"

#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth::memory {

namespace {

// Compares the whole key, case included, with the list in the header.
bool is_secret_key(std::string_view key) {
    return std::find(std::begin(kRunTargetSecretKeys), std::end(kRunTargetSecretKeys), key) !=
           std::end(kRunTargetSecretKeys);
}

bool holds_secret(const Json& value) {
    if (value.is_null()) return false;
    // A number, bool, array or object under a secret key counts as a value, so it is masked whole.
    if (!value.is_string()) return true;
    const auto& s = value.get_ref<const std::string&>();
    return !s.empty() && s != "REPLACE_ME";
}

// Masks in place; true when anything was masked.
bool mask_secrets(Json& value) {
    bool masked = false;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (is_secret_key(it.key()) && holds_secret(it.value())) {
                // Replaces the value without adding or removing a key, so the iterator stays
                // valid.
                it.value() = kSecretMask;
                masked = true;
            } else {
                // The recursive call stands first so that it runs even when masked is already
                // true; the other way round, || would skip later subtrees once one secret was
                // found.
                masked = mask_secrets(it.value()) || masked;
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) masked = mask_secrets(element) || masked;
    }
    return masked;
}

}  // namespace

std::string mask_run_target_secrets(std::string_view config_json) {
    // The walk below recurses: text nested too deep to walk is refused like text that is not JSON.
    Json config;
    try {
        config = parse_json_text(config_json);
    } catch (const JsonSyntaxError&) {
        return "{}";
    }
    // Returning the input keeps its spacing. After masking, the text is written anew:
    // {"session_token": "abc"} becomes {"session_token":"********"}.
    if (!mask_secrets(config)) return std::string(config_json);
    return config.dump();
}

const RecordSchema<RunTargetRow>& RunTargetRow::schema() {
    using R = RunTargetRow;
    static const RecordSchema<R> s("RunTargetRow", KeyStyle::snake_case,
                                   {{"run_target_id", &R::run_target_id},
                                    {"kind", &R::kind},
                                    {"name", &R::name},
                                    {"config_json", &R::config_json},
                                    {"updated_at", &R::updated_at}});
    return s;
}

template <>
Json record_to_json<RunTargetRow>(const RunTargetRow& row) {
    // Masking works on a copy because the caller's row may still be needed with its real settings.
    RunTargetRow shown = row;
    shown.config_json = mask_run_target_secrets(row.config_json);
    const RecordSchema<RunTargetRow>& s = RunTargetRow::schema();
    Json out = Json::object();
    // keys and fields run in parallel, so index i must address the same member in both.
    for (std::size_t i = 0; i < s.fields.size(); ++i) out[s.keys[i]] = s.fields[i].to_json(shown);
    return out;
}

const RecordSchema<DryRunWorkspacePolicyRow>& DryRunWorkspacePolicyRow::schema() {
    using R = DryRunWorkspacePolicyRow;
    // temp_prefix_uri alone is optional; allow_temp_writes is an integer, 0 by default.
    static const RecordSchema<R> s("DryRunWorkspacePolicyRow", KeyStyle::snake_case,
                                   {{"id", &R::id},
                                    {"temp_prefix_uri", &R::temp_prefix_uri},
                                    {"retention_ttl_seconds", &R::retention_ttl_seconds},
                                    {"cleanup_policy", &R::cleanup_policy},
                                    {"allow_temp_writes", &R::allow_temp_writes},
                                    {"updated_at", &R::updated_at}});
    return s;
}

const RecordSchema<DryRunTempArtifactRow>& DryRunTempArtifactRow::schema() {
    using R = DryRunTempArtifactRow;
    // Both times are strings, and nothing here compares expires_at with the clock or updates
    // status.
    static const RecordSchema<R> s("DryRunTempArtifactRow", KeyStyle::snake_case,
                                   {{"artifact_id", &R::artifact_id},
                                    {"pipeline_id", &R::pipeline_id},
                                    {"uri", &R::uri},
                                    {"created_at", &R::created_at},
                                    {"expires_at", &R::expires_at},
                                    {"status", &R::status}});
    return s;
}

}  // namespace varnoth::memory
