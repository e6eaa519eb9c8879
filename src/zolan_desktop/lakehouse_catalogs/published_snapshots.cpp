/*
 * Answers three requests about a published asset: list its snapshots, read some rows of one, or
 * compare two. Each public function first turns the asset id into an AssetLocation, then branches
 * on whether the trimmed sink_uri is a cloud URI. The local branch picks a Delta or Iceberg reader
 * from the folder, the format text and the metadata pointer. The cloud branch merges the default
 * sink profile with its secret, builds an object store for the URI to be read, and runs the reader
 * inside coded_cloud_call, in most cases under retry_cloud_once. Calls share no state; what was
 * read from the knowledge base travels in AssetLocation and the options.
 */
#include "lakehouse_catalogs/published_snapshots.hpp"

#include "common/unicode_text.hpp"
#include "lakehouse_catalogs/catalog_rest.hpp"
#include "lakehouse_catalogs/snapshot_reads.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/embedded/parquet_peek.hpp"
#include "query_engine/lakehouse/delta_log.hpp"
#include "query_engine/lakehouse/iceberg_metadata.hpp"
#include "query_engine/lakehouse/iceberg_table.hpp"
#include "query_engine/lakehouse/open_table_cloud.hpp"
#include "query_engine/lakehouse/parquet_object.hpp"
#include "query_engine/storage/object_location.hpp"

#include <algorithm>

namespace varnoth::lakehouse_catalogs {
namespace {

namespace fs = std::filesystem;
using lakehouse::OpenTableSnapshot;
using lakehouse::SnapshotDiffSummary;

// Given when a cloud diff finds no profile; lists and bounded reads use the longer text below.
constexpr const char* kNoDefaultProfile = "No default sink profile configured";
constexpr const char* kNoDefaultProfileForReads =
    "No default sink profile configured (required for s3:// and gs:// published assets)";

// What an operation needs of the asset, read before any file or network work.
struct AssetLocation {
    // Kept whole because the metadata pointer is still needed after the location has been worked
    // out.
    memory::PublishedAssetRow row;
    std::string location;  // sink_uri, trimmed
    // Empty when the row has no format; a cloud bounded read then takes the table for Delta.
    std::string format;    // table_format, lower-cased
    bool cloud = false;
};

AssetLocation locate_asset(const KnowledgeBase& kb, const std::string& asset_id) {
    auto row = memory::get_published_asset(kb, asset_id);
    if (!row) throw Error("Unknown asset_id " + asset_id);
    AssetLocation asset{std::move(*row), "", "", false};
    // Read through asset.row, since the row was moved into the asset on the line above and `row`
    // no longer holds it.
    asset.location = std::string(text::trim(asset.row.sink_uri));
    // Lower-casing here is what lets format_has compare with plain lower-case words: "Delta" is
    // found as "delta".
    asset.format = ascii_lower(asset.row.table_format.value_or(""));
    asset.cloud = is_cloud_uri(asset.location);
    return asset;
}

// A substring test, so a combined format such as "iceberg+parquet" counts as Iceberg. The text
// must already be lower-cased.
bool format_has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "file:///data/t" is /data/t; any other text is a path as it stands.
fs::path local_path(const std::string& text) {
    return text.size() > 6 && text.starts_with("file://") ? fs::path(text.substr(7)) : fs::path(text);
}

bool has_delta_log(const fs::path& table) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder answer false instead of
    // throwing, so callers go on to their Iceberg or empty answer.
    return fs::is_directory(table / "_delta_log", ec);
}

// Cloud lists and diffs read Iceberg when the format says so or the pointer is a metadata file.
bool cloud_iceberg(const AssetLocation& asset) {
    // Either sign is enough: an empty format with a pointer ending in "v3.metadata.json" is
    // Iceberg. The bounded cloud read does not use this test and goes by the format alone.
    return format_has(asset.format, "iceberg") ||
           (asset.row.metadata_pointer && ascii_lower(*asset.row.metadata_pointer).ends_with(".json"));
}

// The default sink profile's options with its keychain secret merged in.
Json cloud_options(const KnowledgeBase& kb, SecretStore& keychain, const char* missing_profile) {
    const auto profile = memory::get_default_sink_profile(kb);
    // Thrown before any store is built, so a missing profile costs no network work.
    if (!profile) throw Error(cloud_error("cloud_config", missing_profile));
    return load_merged_sink_options(*profile, keychain, kb.get_active_workspace_id());
}

// The trimmed metadata pointer of a cloud Iceberg asset; the messages differ per operation.
std::string cloud_pointer(const AssetLocation& asset, const char* absent, const char* not_cloud) {
    if (!asset.row.metadata_pointer) throw Error(cloud_error("cloud_config", absent));
    std::string pointer(text::trim(*asset.row.metadata_pointer));
    // The store is built from this pointer, so a file path beside a cloud sink_uri has to be
    // turned away here.
    if (!is_cloud_uri(pointer)) throw Error(cloud_error("cloud_config", not_cloud));
    return pointer;
}

std::vector<OpenTableSnapshot> list_cloud(const AssetLocation& asset, const Json& options,
                                          const CloudAccessOptions& access) {
    if (cloud_iceberg(asset)) {
        const std::string pointer = cloud_pointer(
            asset,
            "Iceberg cloud snapshots require metadata_pointer to the Iceberg v2 metadata JSON (s3:// or gs:// "
            "\u2026/vX.metadata.json)",
            "Iceberg cloud snapshots require metadata_pointer to use s3:// or gs:// (not file://)");
        // Built for the pointer rather than for sink_uri, because the metadata file is what gets
        // read and it may lie in another bucket.
        const auto store = build_object_store_for_cloud_uri(pointer, options, access);
        // The store is built outside the retried step and serves both attempts. The coded call
        // sits inside it, so the retry sees the failure as coded_cloud_call passes it on.
        return retry_cloud_once("list_iceberg_snapshots_uri", [&] {
            return coded_cloud_call([&] { return lakehouse::list_iceberg_snapshots_uri(pointer, *store); });
        });
    }
    const auto store = build_object_store_for_cloud_uri(asset.location, options, access);
    // The label is the only difference: a format that names neither Delta nor Iceberg is still
    // tried as Delta, under the fallback name.
    const char* label = format_has(asset.format, "delta") ? "list_delta_snapshots_uri" : "list_delta_snapshots_uri_fallback";
    return retry_cloud_once(label, [&] {
        return coded_cloud_call([&] { return lakehouse::list_delta_snapshots_uri(asset.location, *store); });
    });
}

// `which` names the request field in the message, so "abc" as the first id is answered with
// "from_snapshot_id abc".
int64_t cloud_delta_id(const std::string& id, const char* which) {
    const auto version = lakehouse::parse_delta_version(id);
    if (!version) throw storage::LakehouseIoError(storage::LakehouseIoError::Kind::Parse, std::string(which) + " " + id);
    return *version;
}

SnapshotDiffSummary diff_delta_snapshots_object_store(const storage::ObjectStore& store, const std::string& table_path,
                                                      const std::string& from, const std::string& to) {
    const std::string log = lakehouse::delta_log_location(table_path);
    // Both ids are parsed before the log is listed, so a malformed one fails without a listing
    // request.
    const int64_t from_version = cloud_delta_id(from, "from_snapshot_id");
    const int64_t to_version = cloud_delta_id(to, "to_snapshot_id");
    PeerFollow follow = lakehouse::delta_log_follow(store, log);  // the listing and the two replays as one
    // One listing serves both replays, so the two versions are resolved against the same view of
    // the log even if a commit lands in between.
    const auto listing = lakehouse::list_delta_log_cloud(store, log, &follow);
    const auto before = lakehouse::replay_delta_to_version_cloud(store, log, listing, from_version, follow);
    const auto after = lakehouse::replay_delta_to_version_cloud(store, log, listing, to_version, follow);
    return lakehouse::diff_file_sets(from, to, before.live_files, after.live_files);
}

SnapshotDiffSummary diff_cloud(const AssetLocation& asset, const Json& options, const std::string& from,
                               const std::string& to, const CloudAccessOptions& access) {
    if (cloud_iceberg(asset)) {
        const std::string pointer = cloud_pointer(asset, "Iceberg diff requires metadata_pointer",
                                                  "Iceberg cloud diff requires metadata_pointer to use s3:// or gs://");
        const auto store = build_object_store_for_cloud_uri(pointer, options, access);
        // One attempt: a failed read of the metadata is answered at once.
        return coded_cloud_call([&] { return lakehouse::diff_iceberg_snapshots_uri(pointer, *store, from, to); });
    }
    const auto store = build_object_store_for_cloud_uri(asset.location, options, access);
    // The Delta steps take the path within the bucket, not the whole URI. Parsing stays outside
    // the retry because a second attempt would give the same result.
    const auto uri = coded_cloud_call([&] { return storage::parse_lakehouse_cloud_uri(asset.location); });
    // A retry repeats the whole comparison, listing included, and starts a new PeerFollow, so the
    // first attempt's counts are not carried over.
    return retry_cloud_once("diff_delta_snapshots_object_store", [&] {
        return coded_cloud_call([&] { return diff_delta_snapshots_object_store(*store, uri.path, from, to); });
    });
}

QueryResult peek_open_table_published_cloud(const KnowledgeBase& kb, SecretStore& keychain,
                                            const AssetLocation& asset, const std::optional<std::string>& snapshot_id,
                                            uint64_t limit, const CloudAccessOptions& access) {
    const Json options = cloud_options(kb, keychain, kNoDefaultProfileForReads);
    const auto store = build_object_store_for_cloud_uri(asset.location, options, access);
    // Clamping twice is harmless: 50,000 becomes 10,000 in the public function and stays 10,000
    // here.
    limit = effective_peek_limit(limit);
    // Tested before the format, so a sink that is itself a Parquet object is read directly
    // whatever its format says, without a Delta log or Iceberg metadata.
    if (ascii_lower(asset.location).ends_with(".parquet")) {
        const auto uri = coded_cloud_call([&] { return storage::parse_lakehouse_cloud_uri(asset.location); });
        return coded_cloud_call([&] {
            return lakehouse::read_parquet_object_limited(store, uri.scheme, uri.bucket, uri.path, limit);
        });
    }
    // An empty format is tried as Delta here, while the list and the diff would first look at the
    // pointer's ending.
    if (asset.format.empty() || format_has(asset.format, "delta"))
        return retry_cloud_once("read_delta_snapshot_limited_cloud", [&] {
            return coded_cloud_call(
                [&] { return read_delta_snapshot_limited_cloud(store, asset.location, snapshot_id, limit); });
        });
    if (format_has(asset.format, "iceberg")) {
        const std::string pointer =
            cloud_pointer(asset, "Iceberg cloud bounded reads require metadata_pointer to the v*.metadata.json (s3:// or gs://)",
                          "Iceberg metadata_pointer must use s3:// or gs:// (not file://)");
        // A second store, because the metadata may lie in another bucket than sink_uri. The reader
        // also fetches manifests and data files through it.
        const auto metadata_store = build_object_store_for_cloud_uri(pointer, options, access);
        // Called for its failure alone: a pointer that does not parse gets its coded answer before
        // the retried read starts.
        coded_cloud_call([&] { return storage::parse_lakehouse_cloud_uri(pointer); });
        return retry_cloud_once("read_iceberg_snapshot_limited_cloud", [&] {
            return coded_cloud_call(
                [&] { return read_iceberg_snapshot_limited_cloud(metadata_store, pointer, snapshot_id, limit); });
        });
    }
    // Reached by a format such as "hudi" whose sink_uri does not end in ".parquet".
    throw Error(cloud_error("cloud_unsupported", "Unsupported open-table format for cloud peek: " + asset.format +
                                                     " (expected delta, iceberg+parquet uri, or parquet object uri)"));
}

}  // namespace

uint64_t effective_peek_limit(uint64_t requested) { return std::clamp<uint64_t>(requested, 1, kPeekMaxRows); }

std::vector<OpenTableSnapshot> list_published_asset_snapshots(const KnowledgeBase& kb, SecretStore& keychain,
                                                             const std::string& asset_id,
                                                             const CloudAccessOptions& access) {
    const AssetLocation asset = locate_asset(kb, asset_id);
    if (asset.cloud) return list_cloud(asset, cloud_options(kb, keychain, kNoDefaultProfileForReads), access);
    const fs::path table = local_path(asset.location);
    // The folder decides here, not the format text: a _delta_log directory makes the asset Delta
    // even when the row also has a metadata pointer.
    if (has_delta_log(table)) return lakehouse::list_delta_snapshots(table);
    // No log and no pointer is an empty list here, whereas the diff treats the same asset as an
    // error.
    if (!asset.row.metadata_pointer) return {};
    return lakehouse::list_iceberg_snapshots(local_path(*asset.row.metadata_pointer));
}

QueryResult read_published_asset_snapshot_limited(const KnowledgeBase& kb, SecretStore& keychain,
                                                  const std::string& asset_id,
                                                  const std::optional<std::string>& snapshot_id, uint64_t row_limit,
                                                  const CloudAccessOptions& access) {
    const AssetLocation asset = locate_asset(kb, asset_id);
    const uint64_t limit = effective_peek_limit(row_limit);
    if (asset.cloud) return peek_open_table_published_cloud(kb, keychain, asset, snapshot_id, limit, access);
    const fs::path table = local_path(asset.location);
    // Either sign selects Delta. A row marked Delta whose folder has no log still goes to the
    // Delta reader, and that reader's failure becomes the answer.
    if (format_has(asset.format, "delta") || has_delta_log(table))
        return read_delta_snapshot_limited(table, snapshot_id, limit);
    if (format_has(asset.format, "iceberg")) {
        // The rows come from the one Parquet file that sink_uri names, so a table folder is
        // refused. Case does not matter: "T.PARQUET" passes.
        if (!ascii_lower(table.string()).ends_with(".parquet"))
            throw Error("Local Iceberg time travel requires sink_uri to a materialized Parquet file for this build");
        return read_parquet_path_limited(table.string(), limit);
    }
    throw Error("Unsupported asset for time_travel (expected Delta directory, Iceberg+Parquet, or cloud table)");
}

SnapshotDiffSummary diff_published_asset_snapshots(const KnowledgeBase& kb, SecretStore& keychain,
                                                   const std::string& asset_id, const std::string& from_snapshot_id,
                                                   const std::string& to_snapshot_id,
                                                   const CloudAccessOptions& access) {
    const AssetLocation asset = locate_asset(kb, asset_id);
    if (asset.cloud)
        return diff_cloud(asset, cloud_options(kb, keychain, kNoDefaultProfile), from_snapshot_id, to_snapshot_id,
                          access);
    const fs::path table = local_path(asset.location);
    // Delta is tried first, as in the bounded read; the pointer matters only when neither the
    // folder nor the format points to Delta.
    if (has_delta_log(table) || format_has(asset.format, "delta"))
        return lakehouse::diff_delta_snapshots(table, from_snapshot_id, to_snapshot_id);
    // Without a pointer there is nothing to compare, and an empty diff would read as "no change",
    // so this is an error.
    if (!asset.row.metadata_pointer) throw Error("Cannot diff snapshots: not a recognized Delta/Iceberg asset");
    return lakehouse::diff_iceberg_snapshots_local(local_path(*asset.row.metadata_pointer), from_snapshot_id,
                                                   to_snapshot_id);
}

}  // namespace varnoth::lakehouse_catalogs
