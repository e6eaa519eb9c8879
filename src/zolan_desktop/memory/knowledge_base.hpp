// The knowledge base: one SQLite file (knowledge.db) shared by every subsystem. The handle holds
// only the connection pool; copies share it. Store operations of the features are methods of
// this class, defined in memory/ files grouped by table family.
#pragma once
#include "memory/pool.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

namespace memory {
struct WorkspaceRow;
struct ConnectionProfileRow;
struct CatalogDatasetRow;
}  // namespace memory
struct UserIdentity;
struct ConnectionDependencyReport;
struct ConnectionDeleteResult;
enum class DeleteMode;

class KnowledgeBase {
public:
    // Creates the directory and file when missing, opens the pool and brings the schema to its
    // current form (the opening sequence). Errors are the failing step's own, unchanged.
    static KnowledgeBase init(const std::filesystem::path& db_path, memory::PoolOptions options = {});

    explicit KnowledgeBase(std::shared_ptr<memory::Pool> pool) : pool_(std::move(pool)) {}

    memory::PooledConnection acquire() const { return pool_->acquire(); }
    const std::shared_ptr<memory::Pool>& pool() const { return pool_; }

    // Initialisers of other subsystems' tables; each creates only what is missing.
    void init_semantic_layer_tables() const;
    void init_reasoning_trace_tables() const;
    void init_eval_tables() const;
    void init_nl_drafts_table() const;
    void init_index_tables() const;
    void init_zolan_index_docs_table() const;
    void init_evidence_pack_cache_table() const;
    void init_column_sketches_table() const;
    void init_question_runs_table() const;
    void init_insight_specs_table() const;
    void init_lakehouse_catalog_configs_table() const;

    // Removes expired dry-run temporary outputs (file, then row); the number of rows deleted.
    std::int64_t cleanup_expired_dry_run_temp_artifacts() const;

    // ---- Identity: schema_meta keys, workspaces, connection profiles, safe delete, user identity
    // (identity_meta_store.cpp, workspace_store.cpp, connection_profile_store.cpp,
    // user_identity_store.cpp; records in identity_store.hpp)
    std::optional<std::string> meta_get(std::string_view key) const;
    void meta_set(std::string_view key, std::string_view value) const;
    std::optional<memory::WorkspaceRow> get_workspace(const std::string& workspace_id) const;
    std::vector<memory::WorkspaceRow> list_workspaces() const;
    // The active workspace; repairs a missing or stale pointer. "no workspaces exist" when empty.
    std::string get_active_workspace_id() const;

    memory::WorkspaceRow create_workspace(const std::string& name, const std::optional<std::string>& color_hex,
                                          const std::optional<std::string>& environment_label) const;
    memory::WorkspaceRow rename_workspace(const std::string& workspace_id, const std::string& name,
                                          const std::optional<std::string>& color_hex,
                                          const std::optional<std::string>& environment_label) const;
    void set_active_workspace(const std::string& workspace_id) const;
    // Deletes the row (its profiles and settings go with it) and moves the pointer off it, in one
    // transaction.
    void delete_workspace(const std::string& workspace_id) const;

    memory::ConnectionProfileRow upsert_connection_profile(const std::string& workspace_id,
                                                           const std::string& profile_key, const std::string& label,
                                                           const std::string& provider,
                                                           const std::string& public_config_json,
                                                           bool has_secret) const;
    std::vector<memory::ConnectionProfileRow> list_connection_profiles(const std::string& workspace_id) const;
    // Rewrites a profile's configuration, only while it still reads `old_config_json` (a save in
    // between wins). The old text's bytes are wiped from the file: it held credentials. True when
    // the row was rewritten.
    bool replace_connection_profile_config(const std::string& workspace_id, const std::string& profile_key,
                                           const std::string& old_config_json, const std::string& new_config_json,
                                           bool has_secret) const;
    // Gives a profile the key `new_key`, with the schema snapshots and PII tags its old key names,
    // in one transaction; only while it still reads `config_json` and no profile of its workspace
    // holds `new_key`. The old key's bytes are wiped from the file: an older page put a URL's
    // token into the key. True when the profile was moved.
    bool rename_connection_profile_key(const std::string& workspace_id, const std::string& old_key,
                                       const std::string& new_key, const std::string& config_json) const;
    std::optional<memory::ConnectionProfileRow> get_connection_profile(const std::string& workspace_id,
                                                                       const std::string& profile_key) const;
    void touch_connection_profile(const std::string& workspace_id, const std::string& profile_key) const;
    // The profile_id of the removed row, if there was one.
    std::optional<std::string> delete_connection_profile(const std::string& workspace_id,
                                                         const std::string& profile_key) const;
    std::vector<memory::CatalogDatasetRow> find_catalog_datasets_by_sink_prefix(const std::string& prefix) const;
    ConnectionDependencyReport connection_dependency_report(const std::string& workspace_id,
                                                            const std::string& profile_key) const;
    ConnectionDeleteResult connection_delete_with_mode(const std::string& workspace_id,
                                                       const std::string& profile_key, DeleteMode mode) const;

    UserIdentity get_user_identity() const;
    // Validates both values before writing either; nothing is written when one is refused.
    void update_user_identity(const std::optional<std::string>& display_name,
                              const std::optional<std::string>& email) const;

private:
    std::shared_ptr<memory::Pool> pool_;
};

}  // namespace varnoth
