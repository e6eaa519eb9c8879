/*
 * Walks from a snapshot id to its live data files, and compares two snapshots by the paths of
 * those files. iceberg_snapshot_files looks up the snapshot, reads its manifest list, drops
 * repeated manifests and then reads the remaining ones in turn through the caller's
 * IcebergFileReader. One PeerFollow passes through the reads of a call, so a diff spends a single
 * budget on both its snapshots. local_iceberg_reader supplies the reader for a table on disk and
 * keeps its reads under the table root.
 */
#include "query_engine/lakehouse/iceberg_table.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <set>

namespace varnoth::lakehouse {
namespace {

namespace fs = std::filesystem;

// Ids are compared as decimal text, so "007" does not find snapshot 7. The first match wins, and
// the pointer is good only while the vector is left unchanged.
const IcebergSnapshotRef* find_snapshot(const std::vector<IcebergSnapshotRef>& snapshots, const std::string& id) {
    for (const auto& ref : snapshots)
        if (ref.snapshot.snapshot_id == id) return &ref;
    return nullptr;
}

// Keeps the paths of data files alone, so a snapshot that merely adds delete files has the same
// set as its parent. The `{}` gives each snapshot the default limits, while `follow` is shared
// between them.
std::set<std::string> live_paths(const std::vector<IcebergSnapshotRef>& snapshots, const std::string& id,
                                 const IcebergFileReader& read, PeerFollow& follow) {
    std::set<std::string> paths;
    for (const DataFileRef& file : iceberg_snapshot_files(snapshots, id, read, {}, follow).data_files)
        paths.insert(file.file_path);
    return paths;
}

// One file of the snapshot: none is read past the deadline, and each counts against the bounds.
std::string read_followed(const IcebergFileReader& read, const std::string& location, uint64_t cap,
                          PeerFollow& follow) {
    follow.check_deadline();
    std::string bytes = read.read(location, cap, follow);
    // Counted here for whatever reader is in use, so a reader must not count the same file in the
    // follow itself.
    follow.took(bytes.size(), 1);
    return bytes;
}

bool is_under(const fs::path& path, const fs::path& root) {
    // Compares whole path components, not characters: /data/t10 is not under /data/t1, though its
    // text begins with it. The root counts as under itself.
    const auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

// "file:///a/b", "file:/a/b" and "/a/b" name the local path /a/b; other schemes are not local.
fs::path local_path_of(const std::string& location) {
    std::string path = location;
    if (path.rfind("file://", 0) == 0) path.erase(0, 7);
    else if (path.rfind("file:", 0) == 0) path.erase(0, 5);
    if (path.empty() || path.front() != '/')
        throw InvalidInput("iceberg location " + location + " is not an absolute local path");
    return fs::path(path);
}

}  // namespace

std::vector<ManifestFileRef> distinct_manifests(std::vector<ManifestFileRef> listed,
                                                const std::function<std::string(const std::string&)>& identity,
                                                size_t most) {
    // Counts the entries as listed, repeats included, before `identity` is called for any of them.
    if (listed.size() > most) throw Error("the manifest list names more than " + std::to_string(most) + " manifests");
    std::set<std::string> seen;
    std::vector<ManifestFileRef> manifests;
    for (ManifestFileRef& manifest : listed)
        if (seen.insert(identity(manifest.manifest_path)).second) manifests.push_back(std::move(manifest));
    return manifests;
}

IcebergSnapshotFiles iceberg_snapshot_files(const std::vector<IcebergSnapshotRef>& snapshots,
                                            const std::string& snapshot_id, const IcebergFileReader& read,
                                            const IcebergSnapshotLimits& limits, const FollowLimits& follow) {
    PeerFollow followed("iceberg snapshot " + snapshot_id, follow, "files");
    return iceberg_snapshot_files(snapshots, snapshot_id, read, limits, followed);
}

IcebergSnapshotFiles iceberg_snapshot_files(const std::vector<IcebergSnapshotRef>& snapshots,
                                            const std::string& snapshot_id, const IcebergFileReader& read,
                                            const IcebergSnapshotLimits& limits, PeerFollow& follow) {
    const IcebergSnapshotRef* snapshot = find_snapshot(snapshots, snapshot_id);
    if (!snapshot) throw Error("unknown snapshot " + snapshot_id);
    if (!snapshot->manifest_list) throw Error("iceberg snapshot " + snapshot_id + " has no manifest-list");
    const std::string at = "iceberg snapshot " + snapshot_id;
    IcebergSnapshotFiles files;
    uint64_t path_bytes = 0;
    // The list and the manifests go through read_followed, so each file has its own byte cap and
    // also adds to the totals of the follow.
    const auto listed = parse_manifest_list_avro(read_followed(read, *snapshot->manifest_list, kManifestListCap, follow));
    for (const ManifestFileRef& manifest : distinct_manifests(listed, read.identity, limits.manifests)) {
        for (DataFileRef& file : parse_manifest_avro(read_followed(read, manifest.manifest_path, kManifestCap, follow))) {
            // Status 2 marks an entry as deleted. It is skipped before the limits, so deleted
            // entries use up none of the allowance.
            if (file.status == 2) continue;
            // Tested before the entry is counted: with a limit of 3, the third live entry is kept
            // and the fourth throws. Equality is enough because the sum grows by one at a time.
            if (files.data_files.size() + files.delete_files == limits.files)
                throw Error(at + " holds more than " + std::to_string(limits.files) + " data and delete files");
            // A non-zero content on either level makes it a delete file, so an entry in a delete
            // manifest is never taken for data, whatever its own content says.
            if (file.content != 0 || manifest.content != 0) {
                ++files.delete_files;
                continue;
            }
            path_bytes += file.file_path.size();
            if (path_bytes > limits.path_bytes)
                throw Error(at + " names more than " + std::to_string(limits.path_bytes) + " bytes of data file paths");
            files.data_files.push_back(std::move(file));
        }
    }
    return files;
}

SnapshotDiffSummary diff_iceberg_snapshots(const std::vector<IcebergSnapshotRef>& snapshots, const std::string& from,
                                           const std::string& to, const IcebergFileReader& read,
                                           const FollowLimits& limits) {
    PeerFollow follow = iceberg_diff_follow(from, to, limits);
    return diff_iceberg_snapshots(snapshots, from, to, read, follow);
}

PeerFollow iceberg_diff_follow(const std::string& from, const std::string& to, const FollowLimits& limits) {
    return PeerFollow("iceberg snapshots " + from + " and " + to, limits, "files");
}

SnapshotDiffSummary diff_iceberg_snapshots(const std::vector<IcebergSnapshotRef>& snapshots, const std::string& from,
                                           const std::string& to, const IcebergFileReader& read, PeerFollow& follow) {
    // Both ids are looked up before the first read, so an unknown `to` costs no manifest reads.
    if (!find_snapshot(snapshots, from)) throw Error("unknown from snapshot " + from);
    if (!find_snapshot(snapshots, to)) throw Error("unknown to snapshot " + to);
    // Held in a local because C++ leaves the order of evaluating arguments open; with both calls
    // inside diff_file_sets either snapshot could be read first.
    const std::set<std::string> before = live_paths(snapshots, from, read, follow);  // read first: errors name it first
    return diff_file_sets(from, to, before, live_paths(snapshots, to, read, follow));
}

IcebergFileReader local_iceberg_reader(const fs::path& table_root) {
    // Made canonical once, because the resolved locations are compared with it component by
    // component; throws when the root does not exist.
    const fs::path root = fs::canonical(table_root);
    auto resolve = [root](const std::string& location) {
        const fs::path named = local_path_of(location);
        std::error_code ec;
        const fs::path real = fs::canonical(named, ec);
        // A missing file is checked against the root by its written path, so the error says which.
        if (!is_under(ec ? named.lexically_normal() : real, root))
            throw InvalidInput("iceberg location " + location + " is outside the table at " + root.string());
        // Comes after the root check, so a location outside the table is reported as outside
        // whether or not the file exists.
        if (ec) throw Error("read iceberg file " + location + ": " + ec.message());
        return real;
    };
    // Both functions hold their own copy of `resolve`, and with it the root, so the reader may
    // outlive this call. The identity is the canonical path, so two links to one manifest count as
    // one.
    return {[resolve](const std::string& location) { return resolve(location).string(); },
            [resolve](const std::string& location, uint64_t cap, const PeerFollow&) {
                return read_local_capped(resolve(location), cap, "iceberg file " + location);
            }};
}

fs::path iceberg_table_root(const fs::path& metadata_file) {
    // /t/metadata/v3.json gives /t/metadata and then /t. Made absolute first, since a bare file
    // name has no parent folders to climb.
    return fs::absolute(metadata_file).parent_path().parent_path();
}

SnapshotDiffSummary diff_iceberg_snapshots_local(const fs::path& metadata_file, const std::string& from,
                                                 const std::string& to, const FollowLimits& limits) {
    // The metadata is read before the diff starts its follow, so it is bounded by its own size cap
    // and does not count against `limits`.
    const auto snapshots = parse_iceberg_snapshot_refs(read_iceberg_metadata_file(metadata_file));
    return diff_iceberg_snapshots(snapshots, from, to, local_iceberg_reader(iceberg_table_root(metadata_file)), limits);
}

}  // namespace varnoth::lakehouse
