/*
 * Reads a bounded number of rows from one snapshot of a Delta or Iceberg table. Each reader first
 * resolves the snapshot to its live data files: Delta by replaying the log up to a version,
 * Iceberg by going from the metadata to the manifest list and its manifests. The files are then
 * read one after another in merge_snapshot_files, which the cloud readers reach through
 * merge_cloud_files, until the row or byte cap is met. One PeerFollow runs from the log or
 * manifest list through to the data files, so they share its limits. Cloud steps report
 * LakehouseIoError with a kind; the local read reports plain Errors.
 */
#include "lakehouse_catalogs/snapshot_reads.hpp"

#include "common/unicode_text.hpp"
#include "lakehouse_catalogs/catalog_rest.hpp"
#include "lakehouse_catalogs/cloud_access.hpp"
#include "query_engine/embedded/parquet_peek.hpp"
#include "query_engine/lakehouse/delta_log.hpp"
#include "query_engine/lakehouse/delta_log_listing.hpp"
#include "query_engine/lakehouse/iceberg_manifest.hpp"
#include "query_engine/lakehouse/iceberg_metadata.hpp"
#include "query_engine/lakehouse/iceberg_table.hpp"
#include "query_engine/lakehouse/open_table_cloud.hpp"
#include "query_engine/lakehouse/parquet_object.hpp"
#include "query_engine/storage/object_location.hpp"

#include <algorithm>
#include <exception>
#include <limits>

namespace varnoth::lakehouse_catalogs {
namespace {

namespace fs = std::filesystem;
using storage::LakehouseIoError;
using IoKind = storage::LakehouseIoError::Kind;

std::string quoted_names(const std::vector<std::string>& names) {
    std::string out = "[";
    // Columns id and name give ["id", "name"]; an empty list gives [].
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

uint64_t merge_limit(uint64_t limit) { return std::clamp<uint64_t>(limit, 1, kParquetPeekMaxRows); }

// Delta log paths are relative to the table; an absolute path or a URI would read elsewhere.
fs::path local_data_file(const fs::path& root, const std::string& path) {
    const size_t colon = path.find(':');
    if (colon != std::string::npos && path.find('/') > colon)
        throw Error("delta data file path " + path + " names a URI scheme; only paths inside the table are read");
    if (!path.empty() && path.front() == '/')
        throw Error("delta data file path " + path + " is absolute; only paths inside the table are read");
    return lakehouse::resolve_table_path(root, path);
}

// Throws a plain Error, which suits the local read; the cloud read wraps the call in io_step to
// make it a Parse failure.
int64_t delta_version_of(const std::string& snapshot_id) {
    const auto version = lakehouse::parse_delta_version(snapshot_id);
    if (!version) throw Error("snapshot_id must be a delta version integer, got " + snapshot_id);
    return *version;
}

// Rethrows a failure of a cloud step as `kind` with `label` before the failure's text and causes.
template <class F>
auto io_step(IoKind kind, const std::string& label, F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const LakehouseIoError&) {
        // Already has a kind of its own, such as NotFound, which callers would lose if it were
        // wrapped again; the label is not added either.
        throw;
    } catch (const Error& e) {
        throw LakehouseIoError(kind, label + failure_text(e));
    }
}

// Counts one data file of a read before it is read: none is read past the deadline.
void follow_data_file(PeerFollow& follow) {
    follow.check_deadline();
    follow.took(0, 1);
}

QueryResult merge_cloud_files(const storage::ObjectStoreHandle& store, const std::vector<std::string>& keys,
                              uint64_t limit, std::string_view table_kind, PeerFollow& follow,
                              const std::function<void(size_t)>& before_read = {}) {
    // merge_snapshot_files hands out strings, so each file is passed as its index in decimal text.
    // The index gives the reader both the key and, through before_read, the caller's own record of
    // that file.
    std::vector<std::string> order;
    for (size_t i = 0; i < keys.size(); ++i) order.push_back(std::to_string(i));
    try {
        return merge_snapshot_files(
            order,
            [&](const std::string& index, uint64_t file_limit, uint64_t max_bytes) {
                const size_t i = std::stoul(index);
                // The empty label leaves the text as it is; the wrapper is there to give a passed
                // deadline the ObjectStore kind.
                io_step(IoKind::ObjectStore, "", [&] { follow_data_file(follow); });
                // Runs before the object is opened, so a file the caller refuses is never fetched.
                if (before_read) before_read(i);
                return lakehouse::read_parquet_object_limited(store, store->scheme(), store->bucket(), keys[i],
                                                              file_limit, lakehouse::kParquetObjectCap, max_bytes,
                                                              &follow);
            },
            limit, table_kind);
    } catch (const SnapshotSchemaMismatch& e) {
        throw LakehouseIoError(IoKind::Parse, e.what());
    }
}

// The result points into `refs`, which must outlive it.
const lakehouse::IcebergSnapshotRef& choose_iceberg_snapshot(const std::vector<lakehouse::IcebergSnapshotRef>& refs,
                                                             const std::string& metadata,
                                                             const std::optional<std::string>& snapshot_id) {
    // Must come first: the fallback below takes refs.back(), which needs at least one element.
    if (refs.empty()) throw LakehouseIoError(IoKind::NotFound, "iceberg metadata contains no snapshots");
    std::string wanted;
    if (!is_latest_snapshot(snapshot_id)) {
        wanted = *snapshot_id;
    } else {
        // The current snapshot, which a rollback can make other than the last one written.
        auto current = io_step(IoKind::Parse, "", [&] { return lakehouse::parse_iceberg_current_snapshot_id(metadata); });
        // Metadata that names no current snapshot falls back to the last one listed.
        if (!current) return refs.back();
        wanted = *current;
    }
    for (const auto& ref : refs)
        if (ref.snapshot.snapshot_id == wanted) return ref;
    throw LakehouseIoError(IoKind::NotFound, "iceberg snapshot_id " + wanted + " not found");
}

[[noreturn]] void refuse_delete_files(const std::string& snapshot_id) {
    throw LakehouseIoError(IoKind::UnsupportedScheme,
                           "iceberg snapshot " + snapshot_id +
                               " has delete files; its data files alone would show deleted rows");
}

// A delete manifest that may still track live delete files (its counts are unknown or not zero).
bool may_hold_deletes(const lakehouse::ManifestFileRef& manifest) {
    // An absent count is taken as 1, that is, as possibly holding files. With added 0 and existing
    // absent the answer is true; only two known zeros clear a delete manifest.
    return manifest.content != 0 &&
           (manifest.added_data_files_count.value_or(1) != 0 || manifest.existing_data_files_count.value_or(1) != 0);
}

}  // namespace

QueryResult merge_snapshot_files(const std::vector<std::string>& files, const ReadDataFile& read, uint64_t limit,
                                 std::string_view table_kind) {
    limit = merge_limit(limit);
    std::vector<std::string> columns;
    std::vector<Row> rows;
    // A separate flag, because a first file without columns still sets the schema and
    // columns.empty() could not show that.
    bool have_columns = false;
    uint64_t bytes_left = kParquetPeekMaxBytes;
    std::string text;
    for (const std::string& file : files) {
        // Checked before a file is opened, so files past the cap are neither read nor compared for
        // schema.
        if (rows.size() >= limit || bytes_left == 0) break;
        // Each file is asked only for what is left: with a limit of 500 and 300 rows taken, the
        // next file is asked for 200.
        QueryResult part = read(file, limit - rows.size(), bytes_left);
        if (!have_columns) {
            columns = part.columns;
            // Names and their order must both match; the same columns in another order count as a
            // mismatch.
            have_columns = true;
        } else if (part.columns != columns) {
            throw SnapshotSchemaMismatch(std::string(table_kind) + " merge requires matching schemas; expected " +
                                         quoted_names(columns) + " got " + quoted_names(part.columns));
        }
        for (Row& row : part.rows) {
            if (rows.size() >= limit) break;
            text.clear();
            // The row is measured as JSON text before it is moved out below; afterwards there
            // would be nothing left to measure.
            write_row_json(text, row);
            // The subtraction stops at zero, since an unsigned count would wrap round. With 100
            // bytes left, a 250-byte row is still kept and leaves 0; the other rows of this part
            // are taken too, and no further file is opened.
            bytes_left -= std::min<uint64_t>(text.size(), bytes_left);
            rows.push_back(std::move(row));
        }
    }
    return QueryResult::make(std::move(columns), std::move(rows));
}

bool is_latest_snapshot(const std::optional<std::string>& snapshot_id) {
    // The match is exact: "Latest" is taken as an id and, for Delta, fails as a non-integer.
    return !snapshot_id || snapshot_id->empty() || *snapshot_id == "latest";
}

QueryResult read_delta_snapshot_limited(const fs::path& table_root, const std::optional<std::string>& snapshot_id,
                                        uint64_t limit, const FollowLimits& limits) {
    const int64_t version =
        is_latest_snapshot(snapshot_id) ? lakehouse::latest_delta_version(table_root) : delta_version_of(*snapshot_id);
    // Shared by the replay and the data file reads below, so the limits cover the read as a whole.
    PeerFollow follow = lakehouse::delta_log_follow(table_root, limits);
    const auto state = lakehouse::replay_delta_to_version(table_root, version, follow);
    const std::string v = std::to_string(version);
    // A version with no live files is an error here, not an empty result.
    if (state.live_files.empty()) throw Error("delta version " + v + " resolved zero data files");
    std::vector<fs::path> paths;
    for (const std::string& live : state.live_files) {
        fs::path file = local_data_file(table_root, live);
        // With an error_code, a file whose presence cannot be checked counts as missing. This loop
        // runs over all the files before the first one is read.
        std::error_code ec;
        // Rows of a partial version would pass for the whole table.
        if (!fs::exists(file, ec)) throw Error("delta data file " + live + " of version " + v + " is missing");
        paths.push_back(std::move(file));
    }
    // A fixed order makes a limited read of the same version start with the same files each time.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> files;
    for (const fs::path& p : paths) files.push_back(p.string());
    return merge_snapshot_files(
        files,
        [&follow](const std::string& file, uint64_t file_limit, uint64_t max_bytes) {
            // Outside the try, so a passed deadline keeps its own message and is not reported as
            // an unreadable Parquet file.
            follow_data_file(follow);
            try {
                return read_parquet_path_limited(file, file_limit, max_bytes);
            } catch (const std::exception&) {
                throw Error("read parquet " + file);
            }
        },
        limit, "delta");
}

QueryResult read_delta_snapshot_limited_cloud(const storage::ObjectStoreHandle& store, std::string_view sink_uri,
                                              const std::optional<std::string>& snapshot_id, uint64_t limit,
                                              const FollowLimits& limits) {
    storage::BucketUri uri;
    try {
        uri = storage::parse_s3_or_gs_uri(text::trim(sink_uri));
    } catch (const Error& e) {
        // A sink_uri that does not parse is given the InvalidUri kind, so it is not mistaken for a
        // storage failure.
        throw LakehouseIoError(IoKind::InvalidUri, e.what());
    }
    const std::string log = lakehouse::delta_log_location(uri.path);
    PeerFollow follow = lakehouse::delta_log_follow(*store, log, limits);  // the listing, the replay and the reads as one
    // Serves both the choice of the newest version and the replay, so the version chosen is one
    // this listing knows.
    const lakehouse::DeltaLogListing listing = lakehouse::list_delta_log_cloud(*store, log, &follow);
    int64_t version = 0;
    if (is_latest_snapshot(snapshot_id)) {
        const auto versions = lakehouse::known_versions(listing);
        // versions.back() below needs a non-empty list, and a log without commits has no newest
        // version.
        if (versions.empty()) throw LakehouseIoError(IoKind::NotFound, "delta _delta_log contains no commit versions");
        version = versions.back();
    } else {
        version = io_step(IoKind::Parse, "", [&] { return delta_version_of(*snapshot_id); });
    }
    const auto state = lakehouse::replay_delta_to_version_cloud(*store, log, listing, version, follow);
    if (state.live_files.empty())
        throw LakehouseIoError(IoKind::Parse, "delta version " + std::to_string(version) + " resolved zero data files");
    // Live paths are relative to the table, while the store needs keys within the bucket, so each
    // is joined to the table's path.
    std::vector<std::string> keys;
    for (const std::string& live : state.live_files) keys.push_back(storage::object_path_join_rel(uri.path, live));
    return merge_cloud_files(store, keys, limit, "delta", follow);
}

QueryResult read_iceberg_snapshot_limited_cloud(const storage::ObjectStoreHandle& store, std::string_view metadata_uri,
                                                const std::optional<std::string>& snapshot_id, uint64_t limit,
                                                const FollowLimits& limits) {
    const storage::BucketUri pointer = storage::parse_lakehouse_cloud_uri(text::trim(metadata_uri));
    // The metadata names the snapshot the follow is named for; its read counts against the same deadline.
    const auto started = std::chrono::steady_clock::now();
    // Bound by the deadline alone; the other limits apply from the second follow on, which starts
    // its clock at the same `started`.
    const PeerFollow metadata_read("iceberg metadata " + pointer.path, deadline_only(limits), "files", started);
    const std::string metadata = io_step(IoKind::ObjectStore, "", [&] {
        return lakehouse::fetch_bytes_limited(*store, pointer.path, lakehouse::kIcebergMetadataCap, &metadata_read);
    });
    // Checked before either parser sees the text, so damaged bytes get one clear message.
    if (!text::is_valid_utf8(metadata)) throw LakehouseIoError(IoKind::Parse, "metadata utf-8: invalid utf-8 sequence");
    const auto refs = io_step(IoKind::Parse, "", [&] { return lakehouse::parse_iceberg_snapshot_refs(metadata); });
    // `chosen` and `id` are references into `refs`, which therefore has to stay alive and
    // unchanged to the end of the read.
    const lakehouse::IcebergSnapshotRef& chosen = choose_iceberg_snapshot(refs, metadata, snapshot_id);
    const std::string& id = chosen.snapshot.snapshot_id;
    if (!chosen.manifest_list) throw LakehouseIoError(IoKind::Parse, "iceberg snapshot " + id + " has no manifest-list");

    auto key_of = [&](const std::string& location) {
        // Scheme and bucket come from the store, because every later fetch goes through that one
        // store and its bucket.
        return storage::cloud_uri_into_same_bucket_path(location, store->scheme(), store->bucket());
    };
    // Given the earlier start time, so time spent on the metadata is not granted again: if it took
    // 4 seconds of a 10-second deadline, 6 remain.
    PeerFollow follow("iceberg snapshot " + id, limits, "files", started);
    const std::string list_key = key_of(*chosen.manifest_list);
    const std::string list_bytes = io_step(IoKind::ObjectStore, "manifest-list: ", [&] {
        return lakehouse::fetch_bytes_followed(*store, list_key, lakehouse::kManifestListCap, follow);
    });
    // A manifest written several ways (gs:// and gcs://, extra leading slashes) is one object.
    const auto manifests = io_step(IoKind::Parse, "manifest-list: ", [&] {
        return lakehouse::distinct_manifests(lakehouse::parse_manifest_list_avro(list_bytes), key_of);
    });
    // A pass of its own before any manifest is fetched. The loop below can stop early, and a
    // delete manifest listed after that point would go unnoticed.
    for (const auto& manifest : manifests)
        if (may_hold_deletes(manifest)) refuse_delete_files(id);

    const uint64_t capped = merge_limit(limit);
    // Sum of the record counts the manifests declare for the selected files; it decides how many
    // files are needed without opening them.
    int64_t budget = 0;
    uint64_t path_bytes = 0;
    std::vector<lakehouse::DataFileRef> selected;
    for (const auto& manifest : manifests) {
        // Delete manifests that get this far have both counts at zero, so they have nothing to
        // apply.
        if (manifest.content != 0) continue;
        if (budget >= static_cast<int64_t>(capped)) break;  // enough records: no further manifest is fetched
        const std::string key = key_of(manifest.manifest_path);
        const std::string bytes = io_step(IoKind::ObjectStore, "manifest: ", [&] {
            return lakehouse::fetch_bytes_followed(*store, key, lakehouse::kManifestCap, follow);
        });
        for (auto& entry : io_step(IoKind::Parse, "manifest: ", [&] { return lakehouse::parse_manifest_avro(bytes); })) {
            // Status 2 is Iceberg's mark for a deleted entry, which is not live. It is skipped
            // before the content test, so a delete file that was itself removed does not refuse
            // the snapshot.
            if (entry.status == 2) continue;
            if (entry.content != 0) refuse_delete_files(id);
            // Tested before the entry is added, so the file that crosses the limit is included.
            // With a limit of 100 and files of 60, 50 and 40 records, the budget goes 60, 110, and
            // the third file is left out.
            if (budget >= static_cast<int64_t>(capped)) break;
            // Tested before the push, so exactly kMaxLiveDataFiles files are accepted and one more
            // is refused.
            if (selected.size() == lakehouse::kMaxLiveDataFiles)
                throw LakehouseIoError(IoKind::Parse, "iceberg snapshot " + id + " holds more than " +
                                                          std::to_string(selected.size()) + " data files");
            path_bytes += entry.file_path.size();
            if (path_bytes > lakehouse::kMaxLivePathBytes)
                throw LakehouseIoError(IoKind::Parse, "iceberg snapshot " + id + " names more than " +
                                                          std::to_string(lakehouse::kMaxLivePathBytes) +
                                                          " bytes of data file paths");
            // A negative count is taken as 0, so it cannot lower the budget; the file is selected
            // all the same.
            const int64_t count = std::max<int64_t>(entry.record_count, 0);
            // The room left is compared before adding, because signed overflow is undefined; a sum
            // that would pass the maximum stays at the maximum.
            budget = count > std::numeric_limits<int64_t>::max() - budget ? std::numeric_limits<int64_t>::max()
                                                                          : budget + count;
            // Comes last because the move empties the entry, whose path length and count are used
            // above.
            selected.push_back(std::move(entry));
        }
    }
    if (selected.empty())
        throw LakehouseIoError(IoKind::NotFound, "iceberg snapshot " + id + " resolved zero live data files");

    std::vector<std::string> keys;
    // Built in the order of `selected`, so index i means the same file in both; the format check
    // below relies on it.
    for (const auto& file : selected) keys.push_back(key_of(file.file_path));
    return merge_cloud_files(store, keys, capped, "iceberg", follow, [&](size_t i) {
        // Checked only when a file's turn comes, so one in another format fails the read only if
        // the merge reaches it. Upper and lower case are equal here.
        if (ascii_lower(selected[i].file_format) != "parquet")
            throw LakehouseIoError(IoKind::Parse, "unsupported_format: " + selected[i].file_format +
                                                    " (only PARQUET is supported for bounded cloud reads)");
    });
}

}  // namespace varnoth::lakehouse_catalogs
