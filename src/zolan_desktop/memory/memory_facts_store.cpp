// Workspace memory facts: a text value under (workspace, scope, key) with who decided it and the
// evidence. Who may write which scope is the service's concern, not the store's.
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {
namespace {

// Spliced by the preprocessor, so each statement stays one literal.
#define FACT_COLUMNS "id, workspace_id, scope, key, value_text, decided_by, evidence_json, expires_at, created_at, updated_at"

// Takes the statement by value, so it ends with this call and the caller is left with only the
// copied record. It fits queries that match at most one row, since further rows would be dropped
// unseen.
std::optional<WorkspaceMemoryFactRow> first_fact(Statement rows) {
    if (!rows.next()) return std::nullopt;
    return read_record<WorkspaceMemoryFactRow>(rows);
}

}  // namespace

// Lists the most recently changed facts first, since an overwrite renews updated_at, with id
// settling ties within a second. expires_at is returned but not compared with the clock, here or
// in the single-fact reads below, so a caller that cares about expiry has to test it.
std::vector<WorkspaceMemoryFactRow> list_workspace_memory_facts(Connection& conn, const std::string& workspace_id,
                                                                std::int64_t limit) {
    // Keeps a zero or negative limit from reaching SQLite, where a negative one would mean no
    // limit: -1 becomes 1, 800 becomes 500.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 500);
    auto rows = conn.query("SELECT " FACT_COLUMNS
                                " FROM workspace_memory_facts WHERE workspace_id = ?1 "
                                "ORDER BY datetime(updated_at) DESC, id DESC LIMIT ?2",
                            {workspace_id, clamped});
    std::vector<WorkspaceMemoryFactRow> facts;
    while (rows.next()) facts.push_back(read_record<WorkspaceMemoryFactRow>(rows));
    return facts;
}

std::vector<WorkspaceMemoryFactRow> list_workspace_memory_facts(const KnowledgeBase& kb,
                                                                const std::string& workspace_id,
                                                                std::int64_t limit) {
    // The acquired connection is a temporary that lives to the end of this full expression, so the
    // list is completely read before it is given up.
    return list_workspace_memory_facts(*kb.acquire(), workspace_id, limit);
}

// Writes on the caller's connection, so it can take part in a transaction the caller has open
// there. It returns nothing; use upsert_workspace_memory_fact when the stored row is needed.
void put_workspace_memory_fact(Connection& conn, const std::string& workspace_id, const std::string& scope,
                               const std::string& key, const std::string& value_text,
                               const std::optional<std::string>& decided_by, const std::string& evidence_json,
                               const std::optional<std::string>& expires_at) {
    enforce_metadata_payload_size("workspace_memory.scope", scope);
    enforce_metadata_payload_size("workspace_memory.key", key);
    enforce_metadata_payload_size("workspace_memory.value_text", value_text);
    enforce_metadata_payload_size("workspace_memory.evidence_json", evidence_json);
    if (expires_at) enforce_metadata_payload_size("workspace_memory.expires_at", *expires_at);
    // A second write under the same (workspace, scope, key) replaces the value and everything
    // recorded about it, while id and created_at stay. An absent decided_by or expires_at is
    // stored as NULL, so writing a fact again without an expiry removes the one it had. For
    // example, a fact due to expire tomorrow, rewritten with no expires_at, is left with none.
    conn.execute("INSERT INTO workspace_memory_facts "
                 "(workspace_id, scope, key, value_text, decided_by, evidence_json, expires_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                 "ON CONFLICT(workspace_id, scope, key) DO UPDATE SET value_text = excluded.value_text, "
                 "decided_by = excluded.decided_by, evidence_json = excluded.evidence_json, "
                 "expires_at = excluded.expires_at, updated_at = CURRENT_TIMESTAMP",
                 {workspace_id, scope, key, value_text, decided_by, evidence_json, expires_at});
}

WorkspaceMemoryFactRow upsert_workspace_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id,
                                                    const std::string& scope, const std::string& key,
                                                    const std::string& value_text,
                                                    const std::optional<std::string>& decided_by,
                                                    const std::string& evidence_json,
                                                    const std::optional<std::string>& expires_at) {
    // The temporary connection is given up at the end of this statement, before the read below
    // acquires its own, so the call never holds two at once.
    put_workspace_memory_fact(*kb.acquire(), workspace_id, scope, key, value_text, decided_by, evidence_json,
                              expires_at);
    auto fact = get_workspace_memory_fact(kb, workspace_id, scope, key);
    // The write succeeded, so this is reached only if the fact was gone again by the time of the
    // read.
    if (!fact) throw Error(kNoRowsMessage);
    return *fact;
}

std::optional<WorkspaceMemoryFactRow> get_workspace_memory_fact(const KnowledgeBase& kb,
                                                                const std::string& workspace_id,
                                                                const std::string& scope, const std::string& key) {
    return get_workspace_memory_fact(*kb.acquire(), workspace_id, scope, key);
}

std::optional<WorkspaceMemoryFactRow> get_workspace_memory_fact(Connection& conn, const std::string& workspace_id,
                                                                const std::string& scope, const std::string& key) {
    // The three columns are the conflict target of the write above, hence unique together, so at
    // most one row can match and no LIMIT is needed. The match is exact: a key that differs in
    // case is another fact under SQLite's default collation.
    return first_fact(conn.query("SELECT " FACT_COLUMNS
                                     " FROM workspace_memory_facts WHERE workspace_id = ?1 AND scope = ?2 AND key = ?3",
                                 {workspace_id, scope, key}));
}

std::optional<WorkspaceMemoryFactRow> get_workspace_memory_fact_by_id(const KnowledgeBase& kb,
                                                                      const std::string& workspace_id,
                                                                      std::int64_t id) {
    auto conn = kb.acquire();
    // The id alone would find the row; the workspace condition makes a fact of another workspace
    // look absent instead of returning it.
    return first_fact(conn->query("SELECT " FACT_COLUMNS
                                      " FROM workspace_memory_facts WHERE id = ?1 AND workspace_id = ?2",
                                  {id, workspace_id}));
}

// False means that no such fact exists in this workspace, whether the id is unknown or belongs to
// another one.
bool delete_workspace_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id) {
    auto conn = kb.acquire();
    return conn->execute("DELETE FROM workspace_memory_facts WHERE id = ?1 AND workspace_id = ?2",
                         {id, workspace_id}) > 0;
}

}  // namespace varnoth::memory
