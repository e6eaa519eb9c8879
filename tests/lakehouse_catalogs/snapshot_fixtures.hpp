// Published assets for the snapshot tests: a Delta table (three commits over three Parquet files
// written by DuckDB) on disk or in the S3 fake, an Iceberg table in the S3 fake (Avro manifests
// written by make_avro.py), and the asset and default sink profile rows that point at them.
#pragma once
#include "cloud_fixtures.hpp"
#include "common/json.hpp"
#include "fakes/s3_fake.hpp"
#include "iceberg_fixtures.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/lakehouse/delta_log_listing.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace varnoth::testing {

// part-0 holds ids 1..3, part-1 ids 4..5, part-2 ids 6..9; v0 adds part-0, v1 adds part-1, v2
// removes part-0 and adds part-2.
inline std::map<std::string, std::string> delta_table_files() {
    std::map<std::string, std::string> files;
    files["part-0.parquet"] = parquet_bytes("SELECT i AS id, 'p0' AS tag FROM range(1, 4) t(i)");
    files["part-1.parquet"] = parquet_bytes("SELECT i AS id, 'p1' AS tag FROM range(4, 6) t(i)");
    files["part-2.parquet"] = parquet_bytes("SELECT i AS id, 'p2' AS tag FROM range(6, 10) t(i)");
    const auto log = [](int v) { return "_delta_log/" + lakehouse::commit_file_name(v); };
    files[log(0)] = R"({"commitInfo":{"timestamp":1000}})" "\n" R"({"add":{"path":"part-0.parquet"}})" "\n";
    files[log(1)] = R"({"commitInfo":{"timestamp":2000,"readVersion":0}})" "\n" R"({"add":{"path":"part-1.parquet"}})" "\n";
    files[log(2)] = R"({"commitInfo":{"timestamp":3000,"readVersion":1}})" "\n" R"({"remove":{"path":"part-0.parquet"}})"
                    "\n" R"({"add":{"path":"part-2.parquet"}})" "\n";
    return files;
}

inline void write_tree(const std::filesystem::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
}

inline void put_tree(fakes::S3Fake& s3, const std::string& prefix, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) s3.put(prefix + "/" + name, bytes);
}

inline void add_asset(const KnowledgeBase& kb, const std::string& id, const std::string& sink_uri,
                      std::optional<std::string> format = std::nullopt,
                      std::optional<std::string> pointer = std::nullopt) {
    kb.acquire()->exec(
        "INSERT OR IGNORE INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('d1', 'd1', 'gold', 'x')");
    memory::PublishedAssetInput input;
    input.asset_id = id;
    input.dataset_id = "d1";
    input.name = id;
    input.sink_uri = sink_uri;
    input.table_format = std::move(format);
    input.metadata_pointer = std::move(pointer);
    memory::upsert_published_asset(kb, input);
}

// The default sink profile, written as a row the way an older build may have left it.
inline void set_default_sink_profile(const KnowledgeBase& kb, const Json& options,
                                     const std::optional<std::string>& credentials_ref = std::nullopt) {
    auto conn = kb.acquire();
    conn->exec("DELETE FROM sink_profiles");
    std::string text = options.dump();
    std::string quoted;
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    conn->exec("INSERT INTO sink_profiles (profile_id, name, is_default, landing_prefix, curated_prefix, "
               "credentials_ref, options_json) VALUES ('sp1', 'lake', 1, 'l', 'c', " +
               (credentials_ref ? "'" + *credentials_ref + "'" : std::string("NULL")) + ", '" + quoted + "')");
}

}  // namespace varnoth::testing
