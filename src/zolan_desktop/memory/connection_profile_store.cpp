// Connection profiles, their dependent catalogued datasets and the guarded delete.
#include "memory/identity_store.hpp"
#include "common/json_describe.hpp"
#include "memory/knowledge_base.hpp"

#include "common/unicode_text.hpp"
#include "common/uri_userinfo.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace varnoth {
namespace {

// A profile row's columns, as every query below reads them back.
constexpr const char* kProfileFields =
    "profile_id, workspace_id, profile_key, label, provider, public_config_json, has_secret, "
    "last_used_at, created_at, updated_at";

std::string select_profiles(std::string_view where) {
    return std::string("SELECT ") + kProfileFields + " FROM connection_profiles " + std::string(where);
}

constexpr const char* kDatasetColumns =
    "SELECT dataset_id, name, layer, sink_uri, schema_hash, version, owner, tags_json, created_at, updated_at, "
    "catalog_uri, warehouse_uri, last_snapshot_id, open_table_format, engine_table_binding FROM catalog_datasets";

// A setting counts only when it is a JSON string member of an object.
std::string setting(const Json& config, const char* name) {
    if (!config.is_object()) return {};
    auto it = config.find(name);
    if (it == config.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Runs `write` with secure_delete on, so that the bytes it deletes or overwrites are zeroed in
// their pages instead of left in free space; when it wrote (true), a truncating checkpoint drops
// the WAL frames that still hold the old pages. For rows that held credentials.
template <class Write>
bool wiping_old_bytes(memory::Connection& conn, Write write) {
    const bool was_secure = conn.query_int("PRAGMA secure_delete").value_or(0) != 0;
    conn.exec("PRAGMA secure_delete = ON");
    bool wrote = false;
    try {
        wrote = write();
    } catch (...) {
        if (!was_secure) conn.exec("PRAGMA secure_delete = OFF");
        throw;
    }
    if (!was_secure) conn.exec("PRAGMA secure_delete = OFF");
    // Best effort: a reader still holding an old page keeps its frames until a later checkpoint.
    if (wrote) sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return wrote;
}

}  // namespace

Json ConnectionDependencyReport::to_json() const {
    Json datasets = Json::array();
    for (const auto& d : dependent_datasets) datasets.push_back(memory::record_to_json(d));
    Json j = Json::object();
    j["profile_key"] = profile_key;
    j["workspace_id"] = workspace_id;
    j["dependent_datasets"] = std::move(datasets);
    j["dataset_count"] = static_cast<std::uint64_t>(dependent_datasets.size());
    return j;
}

Json ConnectionDeleteResult::to_json() const {
    Json j = Json::object();
    j["deleted_profile"] = deleted_profile;
    j["deleted_datasets"] = deleted_datasets;
    return j;
}

std::string sink_uri_prefix(std::string_view provider, std::string_view public_config_json) {
    const Json config = parse_json_or_discarded(public_config_json);
    const std::string p = text::to_lower(provider);
    auto both = [&](const char* a, const char* b, auto make) -> std::string {
        const std::string x = setting(config, a), y = setting(config, b);
        if (x.empty() || y.empty()) return {};
        return make(x, y);
    };
    if (p == "trino") {
        const std::string host = setting(config, "host"), catalog = setting(config, "catalog");
        if (host.empty() || catalog.empty()) return {};
        return "trino://" + host + "/" + catalog + "/" + setting(config, "schema") + "/";
    }
    if (p == "mongodb")
        return both("uri", "database", [](auto& u, auto& d) { return "mongodb://" + u + "/" + d + "/"; });
    if (p == "bigquery")
        return both("projectId", "datasetId", [](auto& pr, auto& d) { return "bq://" + pr + "." + d + "."; });
    if (p == "postgres" || p == "postgresql")
        return both("host", "database", [](auto& h, auto& d) { return "postgres://" + h + "/" + d + "/"; });
    if (p == "redshift")
        return both("host", "database", [](auto& h, auto& d) { return "redshift://" + h + "/" + d + "/"; });
    return {};
}

memory::ConnectionProfileRow KnowledgeBase::upsert_connection_profile(const std::string& workspace_id,
                                                                      const std::string& profile_key,
                                                                      const std::string& label,
                                                                      const std::string& provider,
                                                                      const std::string& public_config_json,
                                                                      bool has_secret) const {
    if (!get_workspace(workspace_id)) throw InvalidInput("workspace not found");
    // One statement: two first registrations of one key at once both succeed, the later one
    // updating the row the earlier made, which keeps its profile id, created_at and last_used_at.
    auto conn = acquire();
    auto stmt = conn->query(
        "INSERT INTO connection_profiles (profile_id, workspace_id, profile_key, label, provider, public_config_json, "
        "has_secret) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(workspace_id, profile_key) DO UPDATE SET "
        "label = excluded.label, provider = excluded.provider, public_config_json = excluded.public_config_json, "
        "has_secret = excluded.has_secret, updated_at = CURRENT_TIMESTAMP RETURNING " +
            std::string(kProfileFields),
        {new_id("cp"), workspace_id, profile_key, label, provider, public_config_json, has_secret ? 1 : 0});
    if (!stmt.next()) throw Error("no rows returned by a query that expected to return at least one row");
    auto row = memory::read_record<memory::ConnectionProfileRow>(stmt);
    stmt.run();  // the statement ends, and its write is released, before the row is handed out
    return row;
}

std::vector<memory::ConnectionProfileRow> KnowledgeBase::list_connection_profiles(const std::string& workspace_id) const {
    auto conn = acquire();
    auto stmt = conn->query(
        select_profiles("WHERE workspace_id = ?1 ORDER BY datetime(COALESCE(last_used_at, updated_at)) DESC"),
        {workspace_id});
    std::vector<memory::ConnectionProfileRow> rows;
    while (stmt.next()) rows.push_back(memory::read_record<memory::ConnectionProfileRow>(stmt));
    return rows;
}

std::optional<memory::ConnectionProfileRow> KnowledgeBase::get_connection_profile(const std::string& workspace_id,
                                                                                  const std::string& profile_key) const {
    auto conn = acquire();
    auto stmt = conn->query(select_profiles("WHERE workspace_id = ?1 AND profile_key = ?2"),
                            {workspace_id, profile_key});
    if (!stmt.next()) return std::nullopt;
    return memory::read_record<memory::ConnectionProfileRow>(stmt);
}

bool KnowledgeBase::replace_connection_profile_config(const std::string& workspace_id,
                                                      const std::string& profile_key,
                                                      const std::string& old_config_json,
                                                      const std::string& new_config_json, bool has_secret) const {
    auto conn = acquire();
    return wiping_old_bytes(*conn, [&] {
        return conn->execute(
                   "UPDATE connection_profiles SET public_config_json = ?4, has_secret = ?5, "
                   "updated_at = CURRENT_TIMESTAMP "
                   "WHERE workspace_id = ?1 AND profile_key = ?2 AND public_config_json = ?3",
                   {workspace_id, profile_key, old_config_json, new_config_json, has_secret ? 1 : 0}) > 0;
    });
}

bool KnowledgeBase::rename_connection_profile_key(const std::string& workspace_id, const std::string& old_key,
                                                  const std::string& new_key, const std::string& config_json) const {
    auto conn = acquire();
    return wiping_old_bytes(*conn, [&] {
        memory::Transaction tx(*conn);
        // The UNIQUE key would refuse a taken one with an error; a taken key is an answer here.
        if (conn->query_int("SELECT 1 FROM connection_profiles WHERE workspace_id = ?1 AND profile_key = ?2",
                            {workspace_id, new_key}))
            return false;
        if (conn->execute("UPDATE connection_profiles SET profile_key = ?3, updated_at = CURRENT_TIMESTAMP "
                          "WHERE workspace_id = ?1 AND profile_key = ?2 AND public_config_json = ?4",
                          {workspace_id, old_key, new_key, config_json}) == 0)
            return false;
        // Snapshots and tags name a key in no workspace: those of the old key are this profile's
        // too. Their ids hold the key, spaces written as "_". A column the new key has a tag for
        // already keeps that one.
        conn->execute("UPDATE schema_snapshots SET profile_key = ?2, "
                      "snapshot_id = replace(snapshot_id, replace(?1, ' ', '_'), replace(?2, ' ', '_')) "
                      "WHERE profile_key = ?1",
                      {old_key, new_key});
        conn->execute("UPDATE OR IGNORE pii_column_tags SET profile_key = ?2, "
                      "tag_id = replace(tag_id, replace(?1, ' ', '_'), replace(?2, ' ', '_')) WHERE profile_key = ?1",
                      {old_key, new_key});
        conn->execute("DELETE FROM pii_column_tags WHERE profile_key = ?1", {old_key});
        tx.commit();
        return true;
    });
}

void KnowledgeBase::touch_connection_profile(const std::string& workspace_id, const std::string& profile_key) const {
    auto conn = acquire();
    conn->execute("UPDATE connection_profiles SET last_used_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP "
                  "WHERE workspace_id = ?1 AND profile_key = ?2",
                  {workspace_id, profile_key});
}

std::optional<std::string> KnowledgeBase::delete_connection_profile(const std::string& workspace_id,
                                                                    const std::string& profile_key) const {
    auto conn = acquire();
    auto id = conn->query_text("SELECT profile_id FROM connection_profiles WHERE workspace_id = ?1 AND profile_key = ?2",
                               {workspace_id, profile_key});
    conn->execute("DELETE FROM connection_profiles WHERE workspace_id = ?1 AND profile_key = ?2",
                  {workspace_id, profile_key});
    return id;
}

std::vector<memory::CatalogDatasetRow> KnowledgeBase::find_catalog_datasets_by_sink_prefix(
    const std::string& prefix) const {
    auto conn = acquire();
    // An exact, case-sensitive prefix test: LIKE would fold case and read "%" and "_" in the
    // prefix as wildcards, so a cascade could delete another connection's datasets.
    auto stmt = conn->query(std::string(kDatasetColumns) +
                                " WHERE substr(sink_uri, 1, length(?1)) = ?1 ORDER BY layer, name",
                            {prefix});
    std::vector<memory::CatalogDatasetRow> rows;
    while (stmt.next()) rows.push_back(memory::read_record<memory::CatalogDatasetRow>(stmt));
    return rows;
}

ConnectionDependencyReport KnowledgeBase::connection_dependency_report(const std::string& workspace_id,
                                                                       const std::string& profile_key) const {
    ConnectionDependencyReport report{profile_key, workspace_id, {}};
    auto profile = get_connection_profile(workspace_id, profile_key);
    if (!profile) return report;
    const std::string prefix = sink_uri_prefix(profile->provider, profile->public_config_json);
    if (prefix.empty()) return report;
    // Datasets carry no workspace. One that a profile of another workspace also reaches belongs
    // to that connection as well, so it is neither reported nor deleted from here.
    std::vector<std::string> foreign_prefixes;
    {
        auto conn = acquire();
        auto stmt = conn->query("SELECT provider, public_config_json FROM connection_profiles WHERE workspace_id <> ?1",
                                {workspace_id});
        while (stmt.next())
            if (auto p = sink_uri_prefix(stmt.text("provider"), stmt.text("public_config_json")); !p.empty())
                foreign_prefixes.push_back(std::move(p));
    }
    for (auto& dataset : find_catalog_datasets_by_sink_prefix(prefix)) {
        const bool shared = std::any_of(foreign_prefixes.begin(), foreign_prefixes.end(), [&](const std::string& p) {
            return dataset.sink_uri.compare(0, p.size(), p) == 0;
        });
        if (!shared) report.dependent_datasets.push_back(std::move(dataset));
    }
    return report;
}

ConnectionDeleteResult KnowledgeBase::connection_delete_with_mode(const std::string& workspace_id,
                                                                  const std::string& profile_key,
                                                                  DeleteMode mode) const {
    const auto report = connection_dependency_report(workspace_id, profile_key);
    const auto dependents = report.dependent_datasets.size();
    if (mode == DeleteMode::block && dependents > 0)
        throw InvalidInput("connection '" + without_uri_userinfo(profile_key) + "' has " + std::to_string(dependents) +
                           " dependent dataset(s); refusing to delete in block mode. Use cascade mode to delete "
                           "profile + dependents, or remove the datasets first.");
    ConnectionDeleteResult result;
    auto conn = acquire();
    memory::Transaction tx(*conn);
    if (mode == DeleteMode::cascade)
        for (const auto& dataset : report.dependent_datasets)
            result.deleted_datasets += static_cast<std::uint64_t>(
                conn->execute("DELETE FROM catalog_datasets WHERE dataset_id = ?1", {dataset.dataset_id}));
    result.deleted_profile = conn->execute("DELETE FROM connection_profiles WHERE workspace_id = ?1 AND profile_key = ?2",
                                           {workspace_id, profile_key}) > 0;
    tx.commit();
    return result;
}

}  // namespace varnoth
