/*
 * Supplies the field lists that tie the preference records to their JSON keys. Each schema()
 * builds its RecordSchema on the first call and returns a reference to that same object
 * afterwards, so shared record code can walk the members of a type it does not know. An entry
 * pairs a field name with a pointer to member, and the KeyStyle argument decides how the keys are
 * spelled. The functions share no state and may be called in any order.
 */
#include "zolan_desktop/memory/rows/preferences_rows.hpp"

namespace varnoth::memory {

const RecordSchema<StyleProfile>& StyleProfile::schema() {
    using R = StyleProfile;
    // The static local is initialised once, even when several threads make the first call
    // together, and lives until the program ends, so callers may keep the reference.
    static const RecordSchema<R> s("StyleProfile", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"name", &R::name},
                                       {"payload", &R::payload},
                                       {"is_active", &R::is_active},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

const RecordSchema<WorkspacePreference>& WorkspacePreference::schema() {
    using R = WorkspacePreference;
    // Differs from the StyleProfile list by workspace_id alone. The two lists are separate, so a
    // member added to both structs needs an entry in both.
    static const RecordSchema<R> s("WorkspacePreference", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"workspace_id", &R::workspace_id},
                                       {"name", &R::name},
                                       {"payload", &R::payload},
                                       {"is_active", &R::is_active},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

const RecordSchema<WorkspaceMcpAllowlistRow>& WorkspaceMcpAllowlistRow::schema() {
    using R = WorkspaceMcpAllowlistRow;
    // entry_id is a plain integer, not an optional like the ids of the two records above: a
    // default-made row carries 0, not an absent value.
    static const RecordSchema<R> s("WorkspaceMcpAllowlistRow", KeyStyle::snake_case,
                                   {
                                       {"entry_id", &R::entry_id},
                                       {"workspace_id", &R::workspace_id},
                                       {"host_pattern", &R::host_pattern},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

const RecordSchema<WorkspaceMemoryFactRow>& WorkspaceMemoryFactRow::schema() {
    using R = WorkspaceMemoryFactRow;
    // Here the style changes the spelling: value_text is written as valueText and expires_at as
    // expiresAt, while the list keeps the members' own names. Changing the style renames the keys
    // that readers look up.
    static const RecordSchema<R> s("WorkspaceMemoryFactRow", KeyStyle::camel_case,
                                   {
                                       {"id", &R::id},
                                       {"workspace_id", &R::workspace_id},
                                       {"scope", &R::scope},
                                       {"key", &R::key},
                                       {"value_text", &R::value_text},
                                       {"decided_by", &R::decided_by},
                                       {"evidence_json", &R::evidence_json},
                                       {"expires_at", &R::expires_at},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<WorkspaceLlmSettingsRow>& WorkspaceLlmSettingsRow::schema() {
    using R = WorkspaceLlmSettingsRow;
    // Commands build their own answer objects for these settings, so an entry added here does not
    // reach those answers by itself.
    static const RecordSchema<R> s("WorkspaceLlmSettingsRow", KeyStyle::snake_case,
                                   {
                                       {"workspace_id", &R::workspace_id},
                                       {"adapter_id", &R::adapter_id},
                                       {"accuracy_mode", &R::accuracy_mode},
                                       {"offline", &R::offline},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
