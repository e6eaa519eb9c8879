// Workspace sync through the stored origin: the origin row keeps the pushed snapshot document
// itself, so push and pull move metadata in and out of this knowledge base; nothing goes over a
// network. Push and pull are each one transaction with their audit row.
#pragma once
#include "common/json.hpp"
#include "memory/rows/sync_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::sync {

struct SyncRemoteOriginInput {
    std::string origin_kind;
    std::string remote_url;
    std::optional<std::string> branch;    // "main" when absent
    std::optional<std::string> strategy;  // "git-native" when absent
    // Forgets the base document, the one way on from a base that does not read: the next pull
    // goes by versions alone. Versions and the stored document stay, as on any configuration.
    std::optional<bool> forget_base;

    static const memory::RecordSchema<SyncRemoteOriginInput>& schema();
    static SyncRemoteOriginInput from_json(const Json& value);
};

struct SyncConflictResolutionInput {
    std::string conflict_id;
    std::string resolution;

    static const memory::RecordSchema<SyncConflictResolutionInput>& schema();
    static SyncConflictResolutionInput from_json(const Json& value);
};

struct SyncActorInput {
    std::optional<std::string> actor;

    static const memory::RecordSchema<SyncActorInput>& schema();
    static SyncActorInput from_json(const Json& value);
};

// The given actor when it holds a non-blank character, else "local_user".
std::string effective_actor(const std::optional<SyncActorInput>& input);

// Trims and checks the four texts; a URL carrying credentials is refused.
memory::SyncRemoteOriginRow upsert_sync_remote_origin(const KnowledgeBase& kb, const SyncRemoteOriginInput& input);
std::optional<memory::SyncRemoteOriginRow> get_sync_remote_origin(const KnowledgeBase& kb);
Json get_sync_status_summary(const KnowledgeBase& kb);

// Refuses while a newer document waits unapplied here. The pushed document becomes the base.
Json push_sync_snapshot(const KnowledgeBase& kb, const std::string& actor);
// Refuses a stored document over the payload limit and one older than the version applied here.
// A newer document is compared with the base (the last document pushed or applied here), so that
// deletions travel and an edit on both sides is a conflict; it then becomes the base. A base that
// does not read refuses the pull, which changes nothing.
Json pull_sync_snapshot(const KnowledgeBase& kb, const std::string& actor);

// A resolution's answer: the conflict as read after it, and what it did ("stored",
// "nothing_to_store" when an asset's dataset is gone from both sides, "deleted" when Use remote
// takes the other side's deletion, "kept_deleted" when Keep mine keeps this side's,
// "already_resolved" for a conflict resolved before, which is left as it is) with the same in
// words. A side where the row is deleted is recorded with the payload "null".
struct ConflictResolution {
    memory::SyncConflictRow conflict;
    std::string outcome;
    std::string note;
};
// The conflict row's keys, then `outcome` and `note`.
Json to_json(const ConflictResolution& resolution);

// Nothing when no conflict has that id.
std::optional<ConflictResolution> resolve_sync_conflict(const KnowledgeBase& kb, const std::string& conflict_id,
                                                        const std::string& resolution);

}  // namespace varnoth::sync
