// Records of the preference tables: style profiles, per-workspace preference documents, the MCP
// host allowlist, memory facts and LLM settings of a workspace.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

struct StyleProfile {
    std::optional<std::int64_t> id;  // absent before the profile is stored
    std::string name;
    std::string payload;  // JSON text, written as a string
    std::int64_t is_active = 0;
    std::string created_at;

    static const RecordSchema<StyleProfile>& schema();
};

struct WorkspacePreference {
    std::optional<std::int64_t> id;
    std::string workspace_id;
    std::string name;
    std::string payload;  // JSON text
    std::int64_t is_active = 0;
    std::string created_at;

    static const RecordSchema<WorkspacePreference>& schema();
};

struct WorkspaceMcpAllowlistRow {
    std::int64_t entry_id = 0;
    std::string workspace_id;
    std::string host_pattern;
    std::string created_at;

    static const RecordSchema<WorkspaceMcpAllowlistRow>& schema();
};

// JSON keys in camelCase.
struct WorkspaceMemoryFactRow {
    std::int64_t id = 0;
    std::string workspace_id;
    std::string scope;
    std::string key;
    std::string value_text;
    std::optional<std::string> decided_by;
    std::string evidence_json;  // JSON text
    std::optional<std::string> expires_at;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<WorkspaceMemoryFactRow>& schema();
};

// No JSON form of its own: the commands that answer with it build their own object.
struct WorkspaceLlmSettingsRow {
    std::string workspace_id;
    std::string adapter_id;
    std::string accuracy_mode;
    std::int64_t offline = 0;
    std::string updated_at;

    static const RecordSchema<WorkspaceLlmSettingsRow>& schema();
};

}  // namespace varnoth::memory
