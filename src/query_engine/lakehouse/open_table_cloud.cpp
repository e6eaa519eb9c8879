/*
 * Reads Delta and Iceberg tables from an object store: it lists snapshots, replays a Delta log up
 * to a version and compares Iceberg snapshots. Object reads pass through fetch_bytes_limited,
 * which bounds their size, and a PeerFollow bounds the work of a whole operation. The Delta path
 * lists the log, plans the replay, then applies a checkpoint and the commits after it; the Iceberg
 * path fetches the metadata and hands bucket_reader to the shared diff. Failures are sorted into
 * kinds on the way up: object store for fetching and stops, parse for content.
 */
#include "query_engine/lakehouse/open_table_cloud.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "query_engine/lakehouse/delta_checkpoint.hpp"
#include "query_engine/lakehouse/iceberg_table.hpp"
#include "query_engine/lakehouse/object_copy.hpp"
#include "query_engine/storage/object_location.hpp"

#include <nlohmann/json.hpp>

#include <exception>

namespace varnoth::lakehouse {
namespace {

using storage::LakehouseIoError;
using Kind = storage::LakehouseIoError::Kind;

// `size` is text because the exact size is not always known: after a cut-off read the callers pass
// "more than {cap}".
[[noreturn]] void too_large(std::string_view key, const std::string& size, uint64_t cap) {
    throw Error("object " + std::string(key) + " too large (" + size + " bytes); max " + std::to_string(cap));
}

std::string version_key(std::string_view log_location, int64_t version) {
    return std::string(log_location) + "/" + commit_file_name(version);
}

// Fetches `key` under `cap` within `follow`'s deadline; a failure becomes kind object store,
// "{label}: {fetch message}", and the follow's stop keeps its own text.
std::string fetch(const storage::ObjectStore& store, const std::string& key, uint64_t cap, const std::string& label,
                  const PeerFollow& follow) {
    try {
        // Passes the follow for its deadline only; nothing is added to its counts here, in
        // contrast to fetch_followed.
        return fetch_bytes_limited(store, key, cap, &follow);
    } catch (const FollowStopped&) {
        throw;
    } catch (const Error& e) {
        std::throw_with_nested(LakehouseIoError(Kind::ObjectStore, label + ": " + e.what()));
    }
}

// fetch for one file of a replay. A stop is kind object store with the follow's own text.
std::string fetch_followed(const storage::ObjectStore& store, const std::string& key, uint64_t cap,
                           const std::string& label, PeerFollow& follow) {
    try {
        return fetch_bytes_followed(store, key, cap, follow);
    } catch (const FollowStopped& e) {
        throw LakehouseIoError(Kind::ObjectStore, e.what());
    } catch (const Error& e) {
        std::throw_with_nested(LakehouseIoError(Kind::ObjectStore, label + ": " + e.what()));
    }
}

// Hands the actions of one commit to `visit`. `json_label` prefixes the JSON reader's message
// ("delta json 3").
void for_each_commit_action(const storage::ObjectStore& store, std::string_view log_location, int64_t version,
                            uint64_t cap, const std::string& json_label, PeerFollow& follow, const VisitAction& visit) {
    const std::string v = std::to_string(version);
    // The label is the bare version, so a failed fetch reads "3: ..." without `json_label`.
    const std::string bytes = fetch_followed(store, version_key(log_location, version), cap, v, follow);
    // Checked before the first line is visited, so a commit with bad bytes contributes no actions
    // at all.
    if (!text::is_valid_utf8(bytes)) throw LakehouseIoError(Kind::Parse, v + ": invalid utf-8 sequence");
    try {
        for_each_json_line(bytes, visit);
    } catch (const JsonLineError& e) {
        throw LakehouseIoError(Kind::Parse, json_label + " " + v + ": " + e.what());
    }
}

// Downloads the parts of a checkpoint into a private folder and applies their actions there.
void apply_cloud_checkpoint(DeltaReplayState& state, const storage::ObjectStore& store, std::string_view log_location,
                            int64_t version, const std::vector<std::string>& part_names, PeerFollow& follow) {
    embedded::PrivateDir dir;
    std::vector<std::filesystem::path> parts;
    // All parts are on disk before the first action is applied, so a failed download leaves
    // `state` untouched. `dir` is declared outside the loop because the copies are still read
    // after it.
    for (const std::string& name : part_names) {
        const std::string bytes = fetch_followed(store, std::string(log_location) + "/" + name, kDeltaCheckpointPartCap,
                                                 std::to_string(version), follow);
        parts.push_back(save_object_copy(dir, name, bytes));
    }
    // The downloads stay outside this try, so their object store errors are not relabelled as
    // parse errors.
    try {
        apply_checkpoint_actions(state, parts);
    } catch (const Error& e) {
        throw LakehouseIoError(Kind::Parse, e.what());
    }
}

// Reads the files an Iceberg table's metadata names, which must be in the store's bucket; a file's
// identity is its object key.
IcebergFileReader bucket_reader(const storage::ObjectStore& store) {
    // `store` is captured by reference, so the reader must not outlive it; key_of itself is copied
    // into the read function. Since identity and read share key_of, a manifest is fetched under
    // the same key by which repeats are found.
    auto key_of = [&store](const std::string& location) {
        return storage::cloud_uri_into_same_bucket_path(location, store.scheme(), store.bucket());
    };
    return {key_of, [&store, key_of](const std::string& location, uint64_t cap, const PeerFollow& follow) {
                // Uses fetch and not fetch_followed, because read_followed already counts each
                // file; counting here too would charge every manifest twice.
                return fetch(store, key_of(location), cap, location, follow);
            }};
}

std::string metadata_text(std::string_view metadata_uri, const storage::ObjectStore& store,
                          const PeerFollow* within) {
    const storage::BucketUri uri = storage::parse_lakehouse_cloud_uri(metadata_uri);
    std::string bytes;
    try {
        bytes = fetch_bytes_limited(store, uri.path, kIcebergMetadataCap, within);
    } catch (const Error& e) {
        std::throw_with_nested(LakehouseIoError(Kind::ObjectStore, e.what()));
    }
    if (!text::is_valid_utf8(bytes)) throw LakehouseIoError(Kind::Parse, "metadata utf-8: invalid utf-8 sequence");
    return bytes;
}

std::vector<IcebergSnapshotRef> snapshot_refs(std::string_view metadata_uri, const storage::ObjectStore& store,
                                              const PeerFollow* within = nullptr) {
    // Stands outside the try so that a failed download keeps its kind; only what the parser throws
    // becomes kind parse.
    const std::string text = metadata_text(metadata_uri, store, within);
    try {
        return parse_iceberg_snapshot_refs(text);
    } catch (const Error& e) {
        throw LakehouseIoError(Kind::Parse, e.what());
    }
}

}  // namespace

std::string fetch_bytes_limited(const storage::ObjectStore& store, std::string_view key, uint64_t cap,
                                const PeerFollow* within) {
    uint64_t size = 0;
    try {
        // Asks for the size first, so an object already known to be too large is refused without
        // reading its body.
        size = store.head(key, within);
    } catch (const FollowStopped&) {
        throw;  // the call's own stop, with its text
    } catch (const std::exception&) {
        std::throw_with_nested(Error("head " + std::string(key)));
    }
    // An object of exactly `cap` bytes is accepted, here and in the check after the read.
    if (size > cap) too_large(key, std::to_string(size), cap);
    std::string body;
    try {
        // The object may have grown since the head, so the read is bounded as well. The range
        // includes its last byte: a cap of 100 asks for bytes 0 to 100, and the 101st byte is what
        // proves the object too large.
        body = store.get(key, storage::ByteRange{0, cap}, cap, within);  // asks for at most cap + 1 bytes
    } catch (const FollowStopped&) {
        throw;
    } catch (const storage::ObjectTooLarge&) {
        too_large(key, "more than " + std::to_string(cap), cap);
    } catch (const http::HttpError& e) {
        // The read had started (the object's answer arrived) when its body failed.
        if (http::is_success(e.status())) std::throw_with_nested(Error("read body"));
        std::throw_with_nested(Error("get " + std::string(key)));
    } catch (const std::exception&) {
        std::throw_with_nested(Error("get " + std::string(key)));
    }
    // Needed besides ObjectTooLarge: when get returns the one extra byte instead of throwing, the
    // size of the body shows it.
    if (body.size() > cap) too_large(key, "more than " + std::to_string(cap), cap);
    return body;
}

std::string fetch_bytes_followed(const storage::ObjectStore& store, std::string_view key, uint64_t cap,
                                 PeerFollow& follow) {
    // Checks the deadline before the request and counts the bytes after it, so a failed read is
    // not counted as a file taken.
    follow.check_deadline();
    std::string bytes = fetch_bytes_limited(store, key, cap, &follow);
    follow.took(bytes.size(), 1);
    return bytes;
}

std::string delta_log_location(std::string_view table_path) {
    // A table at the root of its bucket has an empty path; joining it as usual would give
    // "/_delta_log", a different key.
    return table_path.empty() ? "_delta_log" : std::string(table_path) + "/_delta_log";
}

DeltaLogListing list_delta_log_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                     const PeerFollow* within) {
    // The trailing slash keeps out neighbours such as "t/_delta_log_old/x", which share the prefix
    // "t/_delta_log". It also makes folder.size() the start of the bare name.
    const std::string folder = std::string(log_location) + "/";
    std::vector<std::string> names;
    try {
        store.list(log_location, [&](const storage::ObjectInfo& object) {
            // Only the log's own commits and checkpoints are kept: an object in a sub-folder is
            // not a commit of this table, and the log's other files (checksums, sidecars) are
            // never read.
            if (object.key.rfind(folder, 0) != 0 || object.key.find('/', folder.size()) != std::string::npos)
                return storage::Listed::passed;
            std::string name = object.key.substr(folder.size());
            // Names that are not kept are reported as passed, so the store is told which objects
            // entered the list.
            if (!is_delta_log_file(name)) return storage::Listed::passed;
            names.push_back(std::move(name));
            return storage::Listed::kept;
        }, within);
    } catch (const Error& e) {
        std::throw_with_nested(LakehouseIoError(Kind::ObjectStore, e.what()));
    }
    return classify_delta_log(names);
}

std::vector<int64_t> list_delta_version_files_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                                    const PeerFollow* within) {
    return list_delta_log_cloud(store, log_location, within).commits;
}

PeerFollow delta_log_follow(const storage::ObjectStore& store, std::string_view log_location,
                            const FollowLimits& limits) {
    return PeerFollow("delta log " + store.bucket() + "/" + std::string(log_location), limits, "files");
}

std::vector<OpenTableSnapshot> list_delta_snapshots_uri(std::string_view table_uri, const storage::ObjectStore& store,
                                                        const FollowLimits& limits) {
    const storage::BucketUri uri = storage::parse_lakehouse_cloud_uri(table_uri);
    const std::string log = delta_log_location(uri.path);
    PeerFollow follow = delta_log_follow(store, log, limits);  // the listing and the reads as one
    std::vector<int64_t> versions = list_delta_version_files_cloud(store, log, &follow);
    // unique drops only neighbouring repeats, so this relies on equal versions standing next to
    // each other in the listing.
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    std::vector<OpenTableSnapshot> snapshots;
    // Only versions that still have a commit file appear; checkpoints are not consulted. Every
    // version costs one read, all charged to the same follow.
    for (int64_t v : versions) {
        // Starts with the id alone; note_commit_info is shown each action of the commit and fills
        // in what it finds.
        OpenTableSnapshot snapshot{std::to_string(v), std::nullopt, std::nullopt};
        for_each_commit_action(store, log, v, kDeltaListingCommitCap, "delta json", follow,
                               [&](const Json& action) { note_commit_info(snapshot, action); });
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

DeltaReplayState replay_delta_to_version_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                               const DeltaLogListing& listing, int64_t target,
                                               const FollowLimits& limits) {
    PeerFollow follow = delta_log_follow(store, log_location, limits);
    return replay_delta_to_version_cloud(store, log_location, listing, target, follow);
}

DeltaReplayState replay_delta_to_version_cloud(const storage::ObjectStore& store, std::string_view log_location,
                                               const DeltaLogListing& listing, int64_t target, PeerFollow& follow) {
    DeltaReplayPlan plan;
    try {
        // Planned from the listing before any object is read, so a version that cannot be planned
        // fails without a fetch.
        plan = plan_delta_replay(listing, target, std::string(log_location));
    } catch (const Error& e) {
        throw LakehouseIoError(Kind::Parse, e.what());
    }
    DeltaReplayState state;
    try {
        // The checkpoint has to come first, as the commits are changes on top of it. Its part
        // names are looked up in the same listing the plan was made from; with another listing,
        // at() could throw.
        if (plan.checkpoint)
            apply_cloud_checkpoint(state, store, log_location, *plan.checkpoint, listing.checkpoints.at(*plan.checkpoint),
                                   follow);
        // Applied in the order of the plan, since a later action can undo an earlier one: a file
        // added in version 4 may be removed in version 5.
        for (int64_t v : plan.commits)
            for_each_commit_action(store, log_location, v, kDeltaReplayCommitCap, "delta", follow,
                                   [&](const Json& action) { apply_delta_action(state, action); });
    } catch (const LakehouseIoError&) {
        throw;
    } catch (const Error& e) {  // a deletion vector, a state past its bounds
        throw LakehouseIoError(Kind::Parse, e.what());
    }
    return state;
}

std::vector<OpenTableSnapshot> list_iceberg_snapshots_uri(std::string_view metadata_uri,
                                                          const storage::ObjectStore& store,
                                                          const FollowLimits& limits) {
    // One read, but a store that stalls mid-body is still stopped by the listing's own deadline.
    PeerFollow follow("iceberg metadata " + store.bucket() + "/" +
                          storage::parse_lakehouse_cloud_uri(metadata_uri).path,
                      limits, "files");
    std::vector<OpenTableSnapshot> snapshots;
    for (auto& ref : snapshot_refs(metadata_uri, store, &follow)) snapshots.push_back(std::move(ref.snapshot));
    return snapshots;
}

SnapshotDiffSummary diff_iceberg_snapshots_uri(std::string_view metadata_uri, const storage::ObjectStore& store,
                                               const std::string& from, const std::string& to,
                                               const FollowLimits& limits) {
    PeerFollow follow = iceberg_diff_follow(from, to, limits);  // the metadata and the manifests as one
    // Outside the try below because snapshot_refs already sorts its own failures into kinds.
    const auto snapshots = snapshot_refs(metadata_uri, store, &follow);
    try {
        return diff_iceberg_snapshots(snapshots, from, to, bucket_reader(store), follow);
    } catch (const LakehouseIoError&) {
        throw;
    } catch (const FollowStopped& e) {
        throw LakehouseIoError(Kind::ObjectStore, e.what());
    } catch (const Error& e) {  // an unknown snapshot, a manifest that does not decode
        throw LakehouseIoError(Kind::Parse, e.what());
    }
}

}  // namespace varnoth::lakehouse
