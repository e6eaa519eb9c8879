// Store operations of the workspace documents and settings: the glossary, the signature-keyed
// documents, preferences and style profiles, the MCP host allowlist, memory facts, LLM settings,
// insight specs and the document corpus. Free functions over the shared KnowledgeBase handle,
// one file per table family (glossary_store.cpp, documents_store.cpp, preferences_store.cpp,
// mcp_allowlist_store.cpp, memory_facts_store.cpp, llm_settings_store.cpp, insight_spec_store.cpp,
// corpus_store.cpp). Each runs its own statements; a write of several rows is one transaction.
#pragma once
#include "common/json.hpp"
#include "memory/rows/corpus_rows.hpp"
#include "memory/rows/documents_rows.hpp"
#include "memory/rows/insight_spec_rows.hpp"
#include "memory/rows/preferences_rows.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}
namespace varnoth::memory {
class Connection;
}

namespace varnoth::memory {

// ---- Glossary (one for the whole installation)

// Every entry, ordered by term in byte order.
std::vector<KnowledgeEntry> get_all_entries(const KnowledgeBase& kb);
// Inserts the term, or replaces the definition of the stored one (its id and created_at stay).
void upsert_entry(const KnowledgeBase& kb, const std::string& term, const std::string& definition);
// Deletes the entry whose term is exactly `term`; no error when there is none.
void delete_entry(const KnowledgeBase& kb, const std::string& term);

// ---- Signature-keyed documents (row 1 of semantic_model, data_profile, insight_catalog)

struct SignedDocument {
    std::string payload;
    std::optional<std::string> schema_signature;
};

// The semantic model whatever its signature.
std::optional<std::string> get_semantic_model(const KnowledgeBase& kb);
// The payload only when the stored signature equals `signature` exactly.
std::optional<std::string> get_semantic_model_for_signature(const KnowledgeBase& kb, const std::string& signature);
std::optional<std::string> get_data_profile_for_signature(const KnowledgeBase& kb, const std::string& signature);
std::optional<std::string> get_insight_catalog_for_signature(const KnowledgeBase& kb, const std::string& signature);

// Reads the stored semantic model and writes what `rewrite` makes of it as row 1 under
// `signature`, in one transaction, so no other writer comes between the read and the write.
// `rewrite` may throw to leave the stored model as it was; its text passes the size check.
void rewrite_semantic_model(const KnowledgeBase& kb, const std::string& signature,
                            const std::function<std::string(const std::optional<SignedDocument>&)>& rewrite);

// ---- App preferences (one opaque document)

std::optional<std::string> get_app_preferences(const KnowledgeBase& kb);
void update_app_preferences(const KnowledgeBase& kb, const std::string& payload);

// ---- Style profiles (installation-wide, one active)

std::vector<StyleProfile> list_style_profiles(const KnowledgeBase& kb);
// Upsert by name (the document only changes); the profile's id.
std::int64_t save_style_profile(const KnowledgeBase& kb, const std::string& name, const std::string& payload);
void delete_style_profile(const KnowledgeBase& kb, std::int64_t id);
// Clears every flag and sets the one of `id`, in one transaction.
void set_active_style_profile(const KnowledgeBase& kb, std::int64_t id);

// ---- Workspace preferences (per workspace, one active each)

std::vector<WorkspacePreference> list_workspace_preferences(const KnowledgeBase& kb, const std::string& workspace_id);
std::int64_t save_workspace_preference(const KnowledgeBase& kb, const std::string& workspace_id,
                                       const std::string& name, const std::string& payload);
void delete_workspace_preference(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id);
void set_active_workspace_preference(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id);

// ---- MCP host allowlist (stored per workspace; enforcement belongs to the MCP endpoint)

// Newest first; the limit is clamped to 1..500.
std::vector<WorkspaceMcpAllowlistRow> list_workspace_mcp_allowlist(const KnowledgeBase& kb,
                                                                   const std::string& workspace_id,
                                                                   std::int64_t limit);
// Adds the pattern, or finds it already there; the stored row either way.
WorkspaceMcpAllowlistRow upsert_workspace_mcp_allowlist(const KnowledgeBase& kb, const std::string& workspace_id,
                                                        const std::string& host_pattern);
bool delete_workspace_mcp_allowlist(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t entry_id);

// ---- Workspace memory facts

// Most recently written first; the limit is clamped to 1..500.
std::vector<WorkspaceMemoryFactRow> list_workspace_memory_facts(const KnowledgeBase& kb,
                                                                const std::string& workspace_id,
                                                                std::int64_t limit);
std::vector<WorkspaceMemoryFactRow> list_workspace_memory_facts(Connection& conn, const std::string& workspace_id,
                                                                std::int64_t limit);
// Upsert on (workspace, scope, key) with no defaults applied, within the caller's transaction.
void put_workspace_memory_fact(Connection& conn, const std::string& workspace_id, const std::string& scope,
                               const std::string& key, const std::string& value_text,
                               const std::optional<std::string>& decided_by, const std::string& evidence_json,
                               const std::optional<std::string>& expires_at);
// Upsert on (workspace, scope, key) with no defaults applied; the stored row.
WorkspaceMemoryFactRow upsert_workspace_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id,
                                                    const std::string& scope, const std::string& key,
                                                    const std::string& value_text,
                                                    const std::optional<std::string>& decided_by,
                                                    const std::string& evidence_json,
                                                    const std::optional<std::string>& expires_at);
std::optional<WorkspaceMemoryFactRow> get_workspace_memory_fact(const KnowledgeBase& kb,
                                                                const std::string& workspace_id,
                                                                const std::string& scope, const std::string& key);
std::optional<WorkspaceMemoryFactRow> get_workspace_memory_fact(Connection& conn, const std::string& workspace_id,
                                                                const std::string& scope, const std::string& key);
std::optional<WorkspaceMemoryFactRow> get_workspace_memory_fact_by_id(const KnowledgeBase& kb,
                                                                      const std::string& workspace_id,
                                                                      std::int64_t id);
bool delete_workspace_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id);

// ---- Workspace LLM settings

// The row of the workspace. A workspace that exists but has no row yet (created after start-up)
// gets the default row first; a workspace that does not exist fails with the not-found error.
WorkspaceLlmSettingsRow get_workspace_llm_settings(const KnowledgeBase& kb, const std::string& workspace_id);
// The stored row only, on the caller's connection (inside its transaction).
std::optional<WorkspaceLlmSettingsRow> read_workspace_llm_settings(Connection& conn, const std::string& workspace_id);
WorkspaceLlmSettingsRow upsert_workspace_llm_settings(const KnowledgeBase& kb, const std::string& workspace_id,
                                                      const std::string& adapter_id,
                                                      const std::string& accuracy_mode, bool offline);
// {"workspaceId", "adapterId", "accuracyMode", "offline" (the stored number), "updatedAt"}.
Json llm_settings_json(const WorkspaceLlmSettingsRow& row);

// ---- Insight specs

void insert_insight_spec(const KnowledgeBase& kb, const InsightSpecRow& row);
std::optional<InsightSpecRow> get_insight_spec(const KnowledgeBase& kb, const std::string& insight_spec_id);
// Newest first.
std::vector<InsightSpecRow> list_insight_specs_for_question_run(const KnowledgeBase& kb,
                                                                const std::string& question_run_id);

// ---- Document corpus (installation-wide)

struct ArtifactWrite {
    std::string artifact_id;
    std::string title;
    std::string mime_type;
    std::string source_uri;
    std::string sha256;       // of the full text
    std::int64_t byte_length = 0;
};

struct ChunkWrite {
    std::int64_t chunk_index = 0;
    std::string text;
    std::string embedding_json;
};

// Size checks of title, MIME type and source URI, then an upsert keyed on artifact_id
// (created_at stays); the stored row.
UnstructuredArtifactRow upsert_unstructured_artifact(const KnowledgeBase& kb, const ArtifactWrite& artifact);
// Replaces every chunk of the artifact and marks its index job completed, in one transaction:
// on any failure the artifact keeps exactly the chunks it had.
void replace_unstructured_chunks(const KnowledgeBase& kb, const std::string& artifact_id,
                                 const std::vector<ChunkWrite>& chunks);
// Chunks whose text contains the trimmed query literally (ASCII letters without regard to case),
// by chunk index; the limit is clamped to 1..200. "query cannot be empty" for a blank query.
std::vector<UnstructuredChunkRow> retrieve_unstructured_chunks(const KnowledgeBase& kb, const std::string& query,
                                                               std::int64_t limit);
// Most recently written first; the limit is clamped to 1..500.
std::vector<UnstructuredArtifactRow> list_unstructured_artifacts(const KnowledgeBase& kb, std::int64_t limit);

// The LIKE pattern that matches `text` literally anywhere, with the backslash as escape character.
std::string like_contains_pattern(std::string_view text);

}  // namespace varnoth::memory
