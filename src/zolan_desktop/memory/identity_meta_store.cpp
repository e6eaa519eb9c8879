// schema_meta keys, workspace lookups and the active-workspace pointer.
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"

#include <chrono>
#include <cstdio>
#include <random>

namespace varnoth {

std::string format_id(std::string_view prefix, std::int64_t unix_ms, std::uint64_t random) {
    char tail[64];
    // The time is not padded but the random part is, to 16 digits: prefix "ws", time 255 and
    // random 10 give "ws_ff000000000000000a". At most 33 characters and the terminator go into the
    // buffer; the prefix is joined outside it, so its length is not limited here.
    std::snprintf(tail, sizeof tail, "_%llx%016llx", static_cast<unsigned long long>(unix_ms < 0 ? 0 : unix_ms),
                  static_cast<unsigned long long>(random));
    return std::string(prefix) + tail;
}

std::string new_id(std::string_view prefix) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // One generator per thread, seeded on that thread's first call, so concurrent callers share no
    // generator state and need no lock.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return format_id(prefix, ms, rng());
}

namespace {
constexpr const char* kWorkspaceColumns =
    "SELECT workspace_id, name, color_hex, environment_label, is_default, created_at, updated_at FROM workspaces";
constexpr const char* kMetaUpsert =
    "INSERT INTO schema_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
// Default workspaces first, then the oldest.
constexpr const char* kCanonicalOrder = " ORDER BY is_default DESC, datetime(created_at) ASC";
}  // namespace

std::optional<std::string> KnowledgeBase::meta_get(std::string_view key) const {
    auto conn = acquire();
    return conn->query_text("SELECT value FROM schema_meta WHERE key = ?1", {key});
}

void KnowledgeBase::meta_set(std::string_view key, std::string_view value) const {
    auto conn = acquire();
    conn->execute(kMetaUpsert, {key, value});
}

std::optional<memory::WorkspaceRow> KnowledgeBase::get_workspace(const std::string& workspace_id) const {
    auto conn = acquire();
    auto stmt = conn->query(std::string(kWorkspaceColumns) + " WHERE workspace_id = ?1", {workspace_id});
    if (!stmt.next()) return std::nullopt;
    return memory::read_record<memory::WorkspaceRow>(stmt);
}

std::vector<memory::WorkspaceRow> KnowledgeBase::list_workspaces() const {
    auto conn = acquire();
    // A default workspace created in March comes before a non-default one created in January,
    // because is_default sorts ahead of the date.
    auto stmt = conn->query(std::string(kWorkspaceColumns) + kCanonicalOrder);
    std::vector<memory::WorkspaceRow> rows;
    while (stmt.next()) rows.push_back(memory::read_record<memory::WorkspaceRow>(stmt));
    return rows;
}

namespace memory {

// The inner join gives no row both when the key is missing and when its value names no existing
// workspace, so the caller handles the two cases alike.
std::optional<std::string> read_active_workspace_id(Connection& conn) {
    // Read on every command that works in a workspace: the pointer and its row in one query.
    return conn.query_text("SELECT w.workspace_id FROM schema_meta m JOIN workspaces w "
                           "ON w.workspace_id = m.value WHERE m.key = ?1",
                           {identity_keys::kActiveWorkspaceId});
}

std::string active_workspace_id(Connection& conn) {
    if (auto active = read_active_workspace_id(conn)) return *active;
    // Uses the same order as list_workspaces, so the workspace chosen here is the one that list
    // puts first.
    auto first = conn.query_text(std::string("SELECT workspace_id FROM workspaces") + kCanonicalOrder + " LIMIT 1");
    if (!first) throw Error("no workspaces exist");
    // The upsert covers a missing key and a dangling one. Once it is stored, the next call returns
    // from the first query without repeating the repair.
    conn.execute(kMetaUpsert, {identity_keys::kActiveWorkspaceId, *first});
    return *first;
}

}  // namespace memory

// The acquired connection is a temporary that lives until the whole expression ends, so it is held
// throughout the lookup. Although the method is const, it may write the repaired pointer to the
// database.
std::string KnowledgeBase::get_active_workspace_id() const { return memory::active_workspace_id(*acquire()); }

}  // namespace varnoth
