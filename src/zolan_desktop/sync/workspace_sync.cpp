#include "sync/workspace_sync.hpp"

#include "common/error.hpp"
#include "common/json_optional.hpp"
#include "common/json_pull_reader.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "memory/dq_rule_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/millisecond_ids.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/stored_values.hpp"
#include "memory/sync_store.hpp"
#include "sql/text_case.hpp"
#include "sync/snapshot_document.hpp"
#include "sync/three_way.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace varnoth::sync {

using memory::KeyStyle;
using memory::RecordSchema;

const RecordSchema<SyncRemoteOriginInput>& SyncRemoteOriginInput::schema() {
    using R = SyncRemoteOriginInput;
    static const RecordSchema<R> s("SyncRemoteOriginInput", KeyStyle::camel_case,
                                   {{"origin_kind", &R::origin_kind},
                                    {"remote_url", &R::remote_url},
                                    {"branch", &R::branch},
                                    {"strategy", &R::strategy},
                                    {"forget_base", &R::forget_base}});
    return s;
}
SyncRemoteOriginInput SyncRemoteOriginInput::from_json(const Json& v) {
    return memory::record_from_json<SyncRemoteOriginInput>(v);
}

const RecordSchema<SyncConflictResolutionInput>& SyncConflictResolutionInput::schema() {
    using R = SyncConflictResolutionInput;
    static const RecordSchema<R> s("SyncConflictResolutionInput", KeyStyle::camel_case,
                                   {{"conflict_id", &R::conflict_id}, {"resolution", &R::resolution}});
    return s;
}
SyncConflictResolutionInput SyncConflictResolutionInput::from_json(const Json& v) {
    return memory::record_from_json<SyncConflictResolutionInput>(v);
}

const RecordSchema<SyncActorInput>& SyncActorInput::schema() {
    static const RecordSchema<SyncActorInput> s("SyncActorInput", KeyStyle::snake_case,
                                                {{"actor", &SyncActorInput::actor}});
    return s;
}
SyncActorInput SyncActorInput::from_json(const Json& v) { return memory::record_from_json<SyncActorInput>(v); }

std::string effective_actor(const std::optional<SyncActorInput>& input) {
    if (input && input->actor && !text::trim(*input->actor).empty()) return *input->actor;
    return "local_user";
}

namespace {

std::string sync_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Git remotes often embed a token as user:secret@host; such a URL would sit in the origin row, the
// audit log and every status answer.
void refuse_credentials_in_url(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::string_view authority =
        scheme == std::string_view::npos ? url.substr(0, url.find_first_of("/?#")) : url.substr(scheme + 3);
    const std::string_view host_part = authority.substr(0, authority.find_first_of("/?#"));
    if (host_part.find('@') != std::string_view::npos && scheme != std::string_view::npos)
        throw InvalidInput("remote_url must not carry credentials (user:secret@host): keep them out of the URL");
}

// The shareable content of this knowledge base, as a push would capture it.
memory::SyncSnapshot capture(memory::Connection& conn, const std::string& actor) {
    memory::SyncSnapshot s;
    s.datasets = memory::list_all_catalog_datasets(conn);
    s.assets = memory::list_all_published_assets(conn);
    s.pipeline_specs = memory::list_all_pipeline_specs(conn);
    s.dq_rules = memory::list_all_dq_rules(conn);
    s.semantic_model_payload = memory::get_semantic_model_payload(conn);
    s.captured_at = time::format_rfc3339_offset(time::now_instant());
    s.actor = actor;
    return s;
}

// The document without its times, its actor and what a pull keeps of the local row (a dataset's
// engine binding, a specification's run target): what a person changes and a pull carries over.
Json content_of(memory::SyncSnapshot s) {
    for (auto& d : s.datasets) {
        d.created_at = d.updated_at = "";
        d.engine_table_binding.reset();
    }
    for (auto& a : s.assets) a.created_at = a.updated_at = "";
    for (auto& p : s.pipeline_specs) {
        p.updated_at = "";
        p.run_target_id.reset();
    }
    for (auto& r : s.dq_rules) r.updated_at = "";
    s.captured_at = s.actor = "";
    return memory::record_to_json(s);
}

// Unpushed edits: the content differs from the stored document. Without a readable document, a
// dataset or asset changed since the last push.
bool has_unpushed_changes(memory::Connection& conn, const std::optional<memory::SyncRemoteOriginRow>& origin) {
    if (origin && origin->remote_snapshot_json) {
        try {
            return content_of(read_snapshot_document(*origin->remote_snapshot_json)) != content_of(capture(conn, ""));
        } catch (const JsonReadError&) {
        }
    }
    return memory::has_local_changes_since_push(conn, origin ? origin->last_push_at : std::nullopt);
}

std::string status_word(const std::optional<memory::SyncRemoteOriginRow>& origin, bool local_changes,
                        std::int64_t open_conflicts) {
    if (!origin) return "local_only";
    if (open_conflicts > 0) return "conflict";
    if (origin->remote_version > origin->last_applied_remote_version) return "behind";
    if (local_changes) return "ahead";
    if (origin->remote_version == 0) return "local_only";
    return "synced";
}

// Remote versions not yet applied. An applied version written below zero from outside can put the
// gap past the top, where it is counted as the top.
std::int64_t behind_count(const memory::SyncRemoteOriginRow& origin) {
    if (origin.remote_version <= origin.last_applied_remote_version) return 0;
    const std::uint64_t gap = static_cast<std::uint64_t>(origin.remote_version) -
                              static_cast<std::uint64_t>(origin.last_applied_remote_version);
    return static_cast<std::int64_t>(std::min<std::uint64_t>(gap, std::numeric_limits<std::int64_t>::max()));
}

// One past `version`. The top version has none: SQLite would store the sum as a real, which no
// reader of the row takes back.
std::int64_t next_version(std::int64_t version, const std::string& what, const std::string& outcome) {
    if (version == std::numeric_limits<std::int64_t>::max())
        throw InvalidInput(what + " " + std::to_string(version) + " cannot be raised; " + outcome);
    return version + 1;
}

Json status_summary(memory::Connection& conn) {
    const auto origin = memory::get_sync_remote_origin(conn);
    const std::int64_t conflicts = memory::count_open_sync_conflicts(conn);
    const bool changes = has_unpushed_changes(conn, origin);
    const std::int64_t datasets = memory::count_rows(conn, "catalog_datasets");
    const std::int64_t assets = memory::count_rows(conn, "published_assets");

    Json summary = {{"status", status_word(origin, changes, conflicts)}};
    std::optional<std::string> push, pull, last;
    std::int64_t behind = 0;
    if (origin) {
        push = origin->last_push_at;
        pull = origin->last_pull_at;
        last = push && pull ? std::max(*push, *pull) : push ? push : pull;
        behind = behind_count(*origin);
    }
    summary["remote_url"] = origin ? Json(origin->remote_url) : Json(nullptr);
    summary["branch"] = origin ? Json(origin->branch) : Json(nullptr);
    summary["remote_version"] = origin ? origin->remote_version : 0;
    summary["last_push_at"] = or_null(push);
    summary["last_pull_at"] = or_null(pull);
    summary["last_sync_at"] = or_null(last);
    summary["ahead_count"] = changes ? 1 : 0;
    summary["behind_count"] = behind;
    summary["conflict_count"] = conflicts;
    summary["local_dataset_count"] = datasets;
    summary["local_asset_count"] = assets;
    return summary;
}

memory::SyncRemoteOriginRow require_origin(memory::Connection& conn) {
    auto origin = memory::get_sync_remote_origin(conn);
    if (!origin) throw InvalidInput("Remote origin is not configured");
    return *origin;
}

// Whether the stored document holds the dataset of the asset described by `whose`. One that does
// not read cannot tell that it does not, so the resolution is refused.
bool document_holds_dataset(memory::Connection& conn, const std::string& dataset_id, const std::string& whose) {
    const auto origin = memory::get_sync_remote_origin(conn);
    if (!origin || !origin->remote_snapshot_json) return false;
    memory::SyncSnapshot doc;
    try {
        doc = read_snapshot_document(*origin->remote_snapshot_json);
    } catch (const JsonReadError& e) {
        throw InvalidInput(whose + ", which was deleted here, and the stored document does not read (" + e.what() +
                           "), so whether the other side holds it is unknown: add it again, or resolve once a "
                           "readable document has arrived; this conflict stays open");
    }
    return std::any_of(doc.datasets.begin(), doc.datasets.end(),
                       [&](const memory::CatalogDatasetRow& d) { return d.dataset_id == dataset_id; });
}

// The payload a conflict records for a side where the row is gone: deleted there, or deleted here.
constexpr std::string_view kDeletedSide = "null";

// The base document (the last one pushed or applied here), or nothing before the first push or
// pull that stored one. A base that does not read refuses the pull: taken as none, the pull would
// go by versions alone and overwrite or keep rows changed on both sides without a conflict. Only
// the user forgets it, by configuring the origin again with forget_base.
std::optional<memory::SyncSnapshot> read_base(memory::Connection& conn) {
    const auto text = memory::get_sync_base_document(conn);
    if (!text) return std::nullopt;
    try {
        return read_snapshot_document(*text);
    } catch (const JsonReadError& e) {
        throw InvalidInput(std::string("sync_base_unreadable: the base document (the last one pushed or applied here) "
                                       "does not read: ") +
                           e.what() +
                           "; nothing was pulled. Forget it (Forget base, in Team sharing, or the origin configured "
                           "again with forgetBase): the next pull then goes by versions alone, as a first pull does");
    }
}

// The base's rows of one kind by id; nothing without a base.
template <class Kind>
using BaseRows = std::optional<std::map<std::string, typename Kind::Row>>;

template <class Kind>
BaseRows<Kind> base_rows(const std::optional<memory::SyncSnapshot>& base) {
    if (!base) return std::nullopt;
    std::map<std::string, typename Kind::Row> rows;
    for (const auto& r : Kind::of(*base)) rows.emplace(Kind::id(r), r);
    return rows;
}

template <class Kind>
const typename Kind::Row* base_row(const BaseRows<Kind>& base, const std::string& id) {
    if (!base) return nullptr;
    const auto it = base->find(id);
    return it == base->end() ? nullptr : &it->second;
}

// What sync needs of each kind of versioned entity it upserts: reading and writing its stored
// row and its rows in a document, whether a pull must hold a document row back, whether two rows
// of one version hold the same content, and its merge.
struct DatasetKind {
    using Row = memory::CatalogDatasetRow;
    using Input = memory::CatalogDatasetInput;
    static constexpr std::string_view type = "dataset";

    static const std::string& id(const Row& r) { return r.dataset_id; }
    static const std::string& id_of(const Input& in) { return in.dataset_id; }
    static std::optional<Row> get(memory::Connection& conn, const std::string& id) {
        return memory::get_catalog_dataset(conn, id);
    }
    static void put(memory::Connection& conn, const Input& in, memory::SyncStamp stamp) {
        memory::store_catalog_dataset_version(conn, in, stamp);
    }
    static const std::vector<Row>& of(const memory::SyncSnapshot& s) { return s.datasets; }
    static Row read(const std::string& payload) { return read_dataset_record(payload); }
    static std::string write(const Row& r) { return write_dataset_record(r); }
    static Input input(const Row& d) { return memory::dataset_input(d); }
    static bool waits(memory::Connection&, const Row&) { return false; }
    static bool needs_missing_dataset(memory::Connection&, const Row&) { return false; }
    // Deleting a dataset deletes what hangs on it here: an asset still here (edited here, new
    // here, or in a conflict) or a row no document carries (a zone promotion, an ingest
    // registration, column lineage) holds the dataset's deletion back for the user.
    static bool held_here(memory::Connection& conn, const std::string& id) {
        return memory::dataset_holds_rows(conn, id);
    }
    static std::optional<std::string> nothing_to_store(memory::Connection&, const Input&) { return std::nullopt; }
    // Storage fields from the remote, descriptive ones from the side updated last, tags from both.
    static Input merge(const Row& local, const Row& remote, const Row& newer) {
        Input m = input(newer);
        m.dataset_id = remote.dataset_id;
        m.layer = remote.layer;
        m.sink_uri = remote.sink_uri;
        m.schema_hash = remote.schema_hash;
        m.tags_json = memory::merge_tags_json(local.tags_json, remote.tags_json);
        return m;
    }
};

struct AssetKind {
    using Row = memory::PublishedAssetRow;
    using Input = memory::PublishedAssetInput;
    static constexpr std::string_view type = "asset";

    static const std::string& id(const Row& r) { return r.asset_id; }
    static const std::string& id_of(const Input& in) { return in.asset_id; }
    static std::optional<Row> get(memory::Connection& conn, const std::string& id) {
        return memory::get_published_asset(conn, id);
    }
    static void put(memory::Connection& conn, const Input& in, memory::SyncStamp stamp) {
        memory::store_published_asset_version(conn, in, stamp);
    }
    static const std::vector<Row>& of(const memory::SyncSnapshot& s) { return s.assets; }
    static Row read(const std::string& payload) { return read_asset_record(payload); }
    static std::string write(const Row& r) { return write_asset_record(r); }
    static Input input(const Row& a) { return memory::asset_input(a); }
    // An asset new or changed there whose dataset was deleted here cannot be stored: it meets the
    // deletion as a conflict.
    static bool needs_missing_dataset(memory::Connection& conn, const Row& a) {
        return !memory::get_catalog_dataset(conn, a.dataset_id);
    }
    // Its catalog snapshots, which no document carries, hold its deletion back.
    static bool held_here(memory::Connection& conn, const std::string& id) { return memory::asset_holds_rows(conn, id); }
    // An asset of a dataset the pull holds back (deleted here while its conflict is open) waits for
    // the resolution: storing it now would break its reference.
    static bool waits(memory::Connection& conn, const Row& a) {
        return !memory::get_catalog_dataset(conn, a.dataset_id) &&
               memory::open_sync_conflict_for(conn, std::string(DatasetKind::type), a.dataset_id);
    }
    // A resolved asset needs its dataset here. A dataset that only the other side holds comes back
    // with a pull or its own resolution, which the asset's waits for; one that neither side holds
    // leaves the resolution nothing to store. The reason, or nothing when the asset can be stored.
    static std::optional<std::string> nothing_to_store(memory::Connection& conn, const Input& a) {
        if (memory::get_catalog_dataset(conn, a.dataset_id)) return std::nullopt;
        const std::string whose = "asset " + a.asset_id + " belongs to dataset " + a.dataset_id;
        if (memory::open_sync_conflict_for(conn, std::string(DatasetKind::type), a.dataset_id))
            throw InvalidInput(whose + ", whose own conflict is open: resolve that one first; this conflict stays open");
        if (document_holds_dataset(conn, a.dataset_id, whose))
            throw InvalidInput(whose + ", which was deleted here: add it again, or pull a newer document that holds it, "
                                       "then resolve; this conflict stays open");
        return whose + ", which neither side holds";
    }
    // The remote asset, named as the side updated last, its unset format fields filled from the local one.
    static Input merge(const Row& local, const Row& remote, const Row& newer) {
        Input m = input(remote);
        m.name = newer.name;
        if (!m.table_format) m.table_format = local.table_format;
        if (!m.metadata_pointer) m.metadata_pointer = local.metadata_pointer;
        if (!m.partition_spec_json) m.partition_spec_json = local.partition_spec_json;
        return m;
    }
};

// Two rows of one version agree when they hold the same content: every field an edit writes,
// names, owners, tags and format fields among them. Only the times and a dataset's engine binding,
// which stays with each machine, are left out.
template <class Kind>
bool same_content(const typename Kind::Row& l, const typename Kind::Row& r) {
    return Kind::input(l) == Kind::input(r);
}

// The same, whatever versions the two rows carry.
template <class Kind>
bool same_content_at_any_version(const typename Kind::Row& l, typename Kind::Row r) {
    r.version = l.version;
    return same_content<Kind>(l, r);
}

// One side of a conflict: the version it was read at and its record text.
struct Side {
    std::int64_t version = 0;
    std::string payload;
};

template <class Kind>
Side side_of(const typename Kind::Row& row) {
    return {row.version, Kind::write(row)};
}

// A new open conflict, under an id that carries the millisecond it was found. A resolution and the
// next pull can fall in one millisecond: the new conflict then takes the next free one, or it would
// be lost to the resolved conflict's id.
void record_conflict(memory::Connection& conn, std::string_view type, const std::string& id, const Side& local,
                     const Side& remote) {
    memory::SyncConflictRow c;
    c.entity_type = type;
    c.entity_id = id;
    c.local_version = local.version;
    c.remote_version = remote.version;
    c.local_payload_json = local.payload;
    c.remote_payload_json = remote.payload;
    memory::insert_with_millisecond_id("cf_" + c.entity_type + "_" + c.entity_id + "_", time::now_unix_ms(),
                                       "sync_conflicts.conflict_id", [&](const std::string& conflict_id) {
                                           c.conflict_id = conflict_id;
                                           memory::insert_sync_conflict(conn, c);
                                       });
}

// A later pull's view of an open conflict: the document's row as its remote side, and the row here,
// if there still is one, as its local side. A row deleted meanwhile leaves the recorded local side.
void renew_conflict(memory::Connection& conn, memory::SyncConflictRow open, const std::optional<Side>& local,
                    const Side& remote) {
    open.remote_version = remote.version;
    open.remote_payload_json = remote.payload;
    if (local) {
        open.local_version = local->version;
        open.local_payload_json = local->payload;
    }
    memory::refresh_sync_conflict(conn, open);
}

// A side of a conflict where the row is gone, at the version it was last seen at.
Side deleted_side(std::int64_t version) { return {version, std::string(kDeletedSide)}; }

// Rows of one kind from the document. With a base row for an entity, the pull compares both sides
// with it (three_way.hpp): a row changed on one side only takes that side's, a row changed on both
// is a conflict whatever the versions, and a deletion on one side is applied when the other left
// the row as it was, else it is a conflict too. An entity the base does not hold (new on a side,
// or no base yet) goes under the version rule: an older document row is left out, an equal
// version with other content is a conflict, and so is a newer one that meets a row changed here
// since the last push or pull. While an entity has an open conflict its row is the user's side
// and stays as it is, whatever the document brings and even when the user deleted it; the
// conflict follows both sides.
struct Applied {
    std::int64_t conflicts = 0;
    std::set<std::string> waited;  // rows held back for a resolution, which a later pull of the document applies
};

// The document's row stored here: one version past the row here when it is not above it, so an
// editor that read the row here cannot write over it unseen.
template <class Kind>
void take(memory::Connection& conn, const typename Kind::Row& remote, const std::optional<typename Kind::Row>& local) {
    auto in = Kind::input(remote);
    if (local && local->version >= in.version)
        in.version = next_version(local->version, "Version", "nothing was pulled");
    Kind::put(conn, in, memory::SyncStamp::now);
}

// Deletions this pull applies once every kind is applied: assets before datasets, so that a
// dataset goes only when no asset of it stays here.
template <class Kind>
using Removals = std::vector<typename Kind::Row>;

template <class Kind>
void against_base(memory::Connection& conn, const std::optional<typename Kind::Row>& local,
                  const typename Kind::Row& base, const std::optional<typename Kind::Row>& remote, Applied& applied,
                  Removals<Kind>& removals) {
    switch (three_way(local, base, remote, same_content<Kind>, same_content_at_any_version<Kind>)) {
        case ThreeWay::keep: return;
        case ThreeWay::take: return take<Kind>(conn, *remote, local);
        case ThreeWay::alike:
            // The same edit on both sides: the row takes the higher of the two versions.
            if (remote->version > local->version) Kind::put(conn, Kind::input(*remote), memory::SyncStamp::now);
            return;
        case ThreeWay::remove: removals.push_back(base); return;
        case ThreeWay::conflict:
            record_conflict(conn, Kind::type, Kind::id(base), local ? side_of<Kind>(*local) : deleted_side(base.version),
                            remote ? side_of<Kind>(*remote) : deleted_side(base.version));
            ++applied.conflicts;
            return;
    }
}

template <class Kind>
Applied upsert_or_conflict(memory::Connection& conn, const std::vector<typename Kind::Row>& rows,
                           const BaseRows<Kind>& base, Removals<Kind>& removals) {
    const std::string type(Kind::type);
    Applied applied;
    std::set<std::string> in_document;
    for (const auto& remote : rows) {
        in_document.insert(Kind::id(remote));
        const auto local = Kind::get(conn, Kind::id(remote));
        if (const auto open = memory::open_sync_conflict_for(conn, type, Kind::id(remote))) {
            renew_conflict(conn, *open, local ? std::optional(side_of<Kind>(*local)) : std::nullopt,
                           side_of<Kind>(remote));
            ++applied.conflicts;
        } else if (!local && Kind::waits(conn, remote)) {
            applied.waited.insert(Kind::id(remote));
        } else if (const auto* b = base_row<Kind>(base, Kind::id(remote))) {
            against_base<Kind>(conn, local, *b, remote, applied, removals);
        } else if (local && ((local->version == remote.version && !same_content<Kind>(*local, remote)) ||
                             (local->version < remote.version && !same_content_at_any_version<Kind>(*local, remote) &&
                              memory::changed_since_last_sync(conn, local->updated_at)))) {
            record_conflict(conn, Kind::type, Kind::id(remote), side_of<Kind>(*local), side_of<Kind>(remote));
            ++applied.conflicts;
        } else if (!local || local->version <= remote.version) {
            if (!local && base && Kind::needs_missing_dataset(conn, remote)) {
                record_conflict(conn, Kind::type, Kind::id(remote), deleted_side(0), side_of<Kind>(remote));
                ++applied.conflicts;
            } else {
                Kind::put(conn, Kind::input(remote), memory::SyncStamp::now);
            }
        }
    }
    if (!base) return applied;
    for (const auto& [id, b] : *base) {
        if (in_document.contains(id)) continue;
        const auto local = Kind::get(conn, id);
        if (const auto open = memory::open_sync_conflict_for(conn, type, id)) {
            // Deleted on both sides, the conflict stays as it was recorded.
            if (local) renew_conflict(conn, *open, side_of<Kind>(*local), deleted_side(b.version));
            ++applied.conflicts;
        } else {
            against_base<Kind>(conn, local, b, std::nullopt, applied, removals);
        }
    }
    return applied;
}

// Deletes the rows deleted there and left as they were here; a row something here still holds
// (a dataset with an asset that stays or a zone promotion, an asset with catalog snapshots) meets
// the deletion as a conflict. Returns the conflicts.
template <class Kind>
std::int64_t remove_or_conflict(memory::Connection& conn, const Removals<Kind>& removals) {
    std::int64_t conflicts = 0;
    for (const auto& b : removals) {
        const auto local = Kind::get(conn, Kind::id(b));
        if (!local) continue;
        if (Kind::held_here(conn, Kind::id(b))) {
            record_conflict(conn, Kind::type, Kind::id(b), side_of<Kind>(*local), deleted_side(b.version));
            ++conflicts;
        } else {
            memory::delete_synced_row(conn, Kind::type, Kind::id(b));
        }
    }
    return conflicts;
}

// A resolution is the user's newest edit: each stores the row one version past both sides, so a
// later pull of that document leaves it and the status reads "ahead" until pushed.
std::int64_t version_past(std::int64_t local, std::int64_t remote) {
    return next_version(std::max(local, remote), "Version", "the conflict stays open");
}

// A conflict with a deletion on one side: merge has nothing to combine; Use remote of a deletion
// deletes the row here (with what hangs on it, as deleting it here would), and Keep mine of
// one made here leaves the row deleted, unless it was added again since. Nothing when the
// resolution stores a row as any other does.
template <class Kind>
std::optional<std::pair<std::string, std::string>> resolve_deletion(memory::Connection& conn,
                                                                    const memory::SyncConflictRow& conflict,
                                                                    const std::string& resolution) {
    const bool gone_here = conflict.local_payload_json == kDeletedSide;
    const bool gone_there = conflict.remote_payload_json == kDeletedSide;
    if (!gone_here && !gone_there) return std::nullopt;
    const std::string what = std::string(Kind::type) + " " + conflict.entity_id;
    if (resolution == "merge")
        throw InvalidInput("A conflict with a deletion is resolved with keep_mine or use_remote, not merge; the "
                           "conflict stays open");
    if (resolution == "use_remote" && gone_there) {
        memory::delete_synced_row(conn, Kind::type, conflict.entity_id);
        return std::pair<std::string, std::string>{"deleted", "Resolved with use_remote: " + what +
                                                                  " deleted here, as the remote deleted it."};
    }
    if (resolution == "keep_mine" && gone_here && !Kind::get(conn, conflict.entity_id))
        return std::pair<std::string, std::string>{"kept_deleted",
                                                   "Resolved with keep_mine: " + what + " stays deleted here."};
    return std::nullopt;
}

// The row a resolution (keep_mine, use_remote or merge) picks, reading only the payloads it uses.
template <class Kind>
typename Kind::Input chosen_row(memory::Connection& conn, const memory::SyncConflictRow& conflict,
                                const std::string& resolution) {
    if (resolution == "use_remote") {
        // Stored at the remote version, the row could go below the version an editor read it at
        // here, and that editor's save would then pass over the resolution unseen. At the top
        // version no editor reads higher, so the row stays there.
        auto taken = Kind::input(Kind::read(conflict.remote_payload_json));
        const auto current = Kind::get(conn, Kind::id_of(taken));
        const std::int64_t past = std::max(current ? current->version : conflict.local_version, taken.version);
        taken.version = past == std::numeric_limits<std::int64_t>::max() ? past : past + 1;
        return taken;
    }
    // The local side is the row as it is now (a pull leaves it alone while the conflict is open), so
    // an edit made after the pull counts; the recorded payload stands in for a row since deleted.
    // A side recorded as deleted has no payload: the caller answers for it when no row is here.
    std::optional<typename Kind::Row> recorded;
    if (conflict.local_payload_json != kDeletedSide) recorded = Kind::read(conflict.local_payload_json);
    const auto current = Kind::get(conn, recorded ? Kind::id(*recorded) : conflict.entity_id);
    const auto& local = current ? *current : *recorded;
    if (resolution == "keep_mine") {
        auto kept = Kind::input(local);
        kept.version = version_past(local.version, conflict.remote_version);
        return kept;
    }
    const auto remote = Kind::read(conflict.remote_payload_json);
    // The side whose update time is the later time (the document's may be spelt another way); the
    // local one on a tie or when a time does not read.
    const auto& newer = memory::later_time(conn, remote.updated_at, local.updated_at) ? remote : local;
    auto merged = Kind::merge(local, remote, newer);
    merged.version = version_past(local.version, remote.version);
    return merged;
}

// Stores what the resolution picks; what it did, in words. Keep mine and merge hold what was
// changed here, so they are stamped as edits; the remote row as of the last push or pull, as a
// pull would have left it.
template <class Kind>
std::pair<std::string, std::string> apply_resolution(memory::Connection& conn, const memory::SyncConflictRow& conflict,
                                                     const std::string& resolution) {
    if (const auto done = resolve_deletion<Kind>(conn, conflict, resolution)) return *done;
    const auto row = chosen_row<Kind>(conn, conflict, resolution);
    if (const auto reason = Kind::nothing_to_store(conn, row))
        return {"nothing_to_store", "Resolved with " + resolution + ", with nothing to store: " + *reason + "."};
    Kind::put(conn, row, resolution == "use_remote" ? memory::SyncStamp::synced : memory::SyncStamp::edited);
    return {"stored", "Resolved with " + resolution + ": " + std::string(Kind::type) + " " + Kind::id_of(row) +
                          " stored at version " + std::to_string(row.version) + "."};
}

// What sync needs of each kind it carries without a version (a pipeline specification, a
// data-quality rule, the semantic model): its stored row, whether two rows hold what a pull writes
// alike, that write with its update time, and its record text.
struct PipelineSpecKind {
    using Row = memory::PipelineSpecRow;
    static constexpr std::string_view type = "pipeline_spec";

    static const std::string& id(const Row& r) { return r.pipeline_id; }
    static std::optional<Row> get(memory::Connection& conn, const std::string& id) {
        return memory::get_pipeline_spec(conn, id);
    }
    // The run target stays with each machine.
    static bool same(const Row& l, const Row& r) {
        return l.name == r.name && l.spec_json == r.spec_json && l.owner == r.owner;
    }
    static void put(memory::Connection& conn, const Row& r, memory::SyncStamp stamp) {
        memory::put_pipeline_spec_from_sync(conn, r, stamp);
    }
    static const std::vector<Row>& of(const memory::SyncSnapshot& s) { return s.pipeline_specs; }
    static constexpr bool deletable = true;
    static Row read(const std::string& payload) { return read_pipeline_spec_record(payload); }
    static std::string write(const Row& r) { return write_pipeline_spec_record(r); }
};

struct DqRuleKind {
    using Row = memory::DqRuleRow;
    static constexpr std::string_view type = "dq_rule";

    static const std::string& id(const Row& r) { return r.rule_id; }
    static std::optional<Row> get(memory::Connection& conn, const std::string& id) {
        return memory::get_dq_rule(conn, id);
    }
    static bool same(const Row& l, const Row& r) {
        return l.name == r.name && l.rule_json == r.rule_json && l.severity == r.severity;
    }
    static void put(memory::Connection& conn, const Row& r, memory::SyncStamp stamp) {
        memory::put_dq_rule_from_sync(conn, r, stamp);
    }
    static const std::vector<Row>& of(const memory::SyncSnapshot& s) { return s.dq_rules; }
    static constexpr bool deletable = true;
    static Row read(const std::string& payload) { return read_dq_rule_record(payload); }
    static std::string write(const Row& r) { return write_dq_rule_record(r); }
};

// The one model, row 1 of its table.
struct SemanticModelKind {
    using Row = memory::SyncedModel;
    static constexpr std::string_view type = "semantic_model";

    static const std::string& id(const Row&) {
        static const std::string one = "1";
        return one;
    }
    static std::optional<Row> get(memory::Connection& conn, const std::string&) {
        return memory::get_synced_semantic_model(conn);
    }
    static bool same(const Row& l, const Row& r) { return l.payload == r.payload; }
    static void put(memory::Connection& conn, const Row& r, memory::SyncStamp stamp) {
        memory::put_semantic_model_from_sync(conn, r.payload, stamp);
    }
    static std::vector<Row> of(const memory::SyncSnapshot& s) {
        if (!s.semantic_model_payload) return {};
        return {{*s.semantic_model_payload, ""}};
    }
    // A document without a model leaves the model here as it is: there is no deleting it.
    static constexpr bool deletable = false;
    static Row read(const std::string& payload) { return {read_model_record(payload), ""}; }
    static std::string write(const Row& r) { return write_model_record(r.payload); }
};

// Rows of one kind without a version, from a document newer than the one applied here. With a
// base row for an entity both sides are compared with it, as for datasets (three_way.hpp), and a
// specification or rule deleted on one side is deleted on the other or meets its edit as a
// conflict. Without one, a row changed here since the last push or pull that differs from the
// document's is held back with a conflict, and any other row takes the document's. A row whose
// conflict is open stays as it is. These rows carry no version, so a conflict's versions are the
// document versions: the one applied here when the local side was read and the one that brought
// the remote side. Returns the number of conflicts.
template <class Kind>
std::int64_t take_or_conflict(memory::Connection& conn, const std::vector<typename Kind::Row>& rows,
                              const memory::SyncRemoteOriginRow& origin, const BaseRows<Kind>& base) {
    const std::string type(Kind::type);
    std::int64_t conflicts = 0;
    const auto sides_differ = [&](const std::optional<typename Kind::Row>& local,
                                  const std::optional<typename Kind::Row>& remote) {
        const Side mine = local ? Side{origin.last_applied_remote_version, Kind::write(*local)}
                                : deleted_side(origin.last_applied_remote_version);
        const Side theirs = remote ? Side{origin.remote_version, Kind::write(*remote)} : deleted_side(origin.remote_version);
        const std::string& id = local ? Kind::id(*local) : Kind::id(*remote);
        if (const auto open = memory::open_sync_conflict_for(conn, type, id))
            renew_conflict(conn, *open, local ? std::optional(mine) : std::nullopt, theirs);
        else
            record_conflict(conn, Kind::type, id, mine, theirs);
        ++conflicts;
    };
    std::set<std::string> in_document;
    for (const auto& remote : rows) {
        in_document.insert(Kind::id(remote));
        const auto local = Kind::get(conn, Kind::id(remote));
        const auto* b = base_row<Kind>(base, Kind::id(remote));
        if (memory::open_sync_conflict_for(conn, type, Kind::id(remote))) {
            sides_differ(local, remote);
        } else if (b) {
            switch (three_way(local, *b, std::optional(remote), Kind::same, Kind::same)) {
                case ThreeWay::keep:
                case ThreeWay::alike: break;
                case ThreeWay::take: Kind::put(conn, remote, memory::SyncStamp::now); break;
                case ThreeWay::remove: break;  // the document holds the row
                case ThreeWay::conflict: sides_differ(local, remote); break;
            }
        } else if (!local) {
            Kind::put(conn, remote, memory::SyncStamp::now);
        } else if (Kind::same(*local, remote)) {
            continue;
        } else if (memory::changed_since_last_sync(conn, local->updated_at)) {
            sides_differ(local, remote);
        } else {
            Kind::put(conn, remote, memory::SyncStamp::now);
        }
    }
    if (!base || !Kind::deletable) return conflicts;
    for (const auto& [id, b] : *base) {
        if (in_document.contains(id)) continue;
        const auto local = Kind::get(conn, id);
        if (!local) continue;  // deleted on both sides
        if (memory::open_sync_conflict_for(conn, type, id)) {
            sides_differ(local, std::nullopt);
            continue;
        }
        switch (three_way(local, b, std::optional<typename Kind::Row>(), Kind::same, Kind::same)) {
            case ThreeWay::remove: memory::delete_synced_row(conn, Kind::type, id); break;
            case ThreeWay::conflict: sides_differ(local, std::nullopt); break;
            case ThreeWay::keep:
            case ThreeWay::take:
            case ThreeWay::alike: break;
        }
    }
    return conflicts;
}

// Keep mine stores the row here (or, when it was deleted since, the recorded local side) as an
// edit, so the next newer document meets it as a change made here; Use remote stores the remote
// side as the pull would have. There is no merge of these texts.
template <class Kind>
std::pair<std::string, std::string> resolve_unversioned(memory::Connection& conn,
                                                        const memory::SyncConflictRow& conflict,
                                                        const std::string& resolution) {
    const std::string what = std::string(Kind::type) + " " + conflict.entity_id;
    if (resolution == "merge")
        throw InvalidInput("A " + std::string(Kind::type) +
                           " conflict is resolved with keep_mine or use_remote, not merge; the conflict stays open");
    if (const auto done = resolve_deletion<Kind>(conn, conflict, resolution)) return *done;
    if (resolution == "use_remote") {
        Kind::put(conn, Kind::read(conflict.remote_payload_json), memory::SyncStamp::synced);
        return {"stored", "Resolved with use_remote: " + what + " stored as the remote holds it."};
    }
    const auto current = Kind::get(conn, conflict.entity_id);
    Kind::put(conn, current ? *current : Kind::read(conflict.local_payload_json), memory::SyncStamp::edited);
    return {"stored", "Resolved with keep_mine: " + what + " stored as it is here."};
}

}  // namespace

memory::SyncRemoteOriginRow upsert_sync_remote_origin(const KnowledgeBase& kb, const SyncRemoteOriginInput& input) {
    const std::string kind(text::trim(input.origin_kind));
    const std::string url(text::trim(input.remote_url));
    const std::string branch(text::trim(input.branch.value_or("main")));
    const std::string strategy(text::trim(input.strategy.value_or("git-native")));
    if (kind.empty()) throw InvalidInput("origin_kind cannot be empty");
    if (url.empty()) throw InvalidInput("remote_url cannot be empty");
    if (branch.empty()) throw InvalidInput("branch cannot be empty");
    if (strategy.empty()) throw InvalidInput("strategy cannot be empty");
    refuse_credentials_in_url(url);

    auto conn = kb.acquire();
    memory::Transaction tx(*conn);
    memory::upsert_sync_remote_origin(*conn, kind, url, branch, strategy);
    auto origin = memory::get_sync_remote_origin(*conn);
    if (!origin) throw Error("sync_remote_origin upsert failed");
    Json summary = {{"origin_kind", origin->origin_kind},
                    {"remote_url", origin->remote_url},
                    {"branch", origin->branch},
                    {"strategy", origin->strategy}};
    if (input.forget_base.value_or(false)) {
        memory::delete_sync_base_document(*conn);
        summary["base_forgotten"] = true;
    }
    memory::write_sync_audit(*conn, "configure_origin", "system", sync_compact(summary));
    tx.commit();
    return *origin;
}

std::optional<memory::SyncRemoteOriginRow> get_sync_remote_origin(const KnowledgeBase& kb) {
    return memory::get_sync_remote_origin(*kb.acquire());
}

Json get_sync_status_summary(const KnowledgeBase& kb) { return status_summary(*kb.acquire()); }

Json push_sync_snapshot(const KnowledgeBase& kb, const std::string& actor) {
    auto conn = kb.acquire();
    {
        memory::Transaction tx(*conn);
        const auto origin = require_origin(*conn);
        const std::int64_t version = next_version(origin.remote_version, "Remote version", "nothing was pushed");
        // A document this side has not applied would be replaced unseen, and the next pull
        // elsewhere would read what it held and this one lacks as deleted here.
        if (origin.remote_version > origin.last_applied_remote_version)
            throw InvalidInput("Remote version " + std::to_string(origin.remote_version) +
                               " is newer than the version applied here (" +
                               std::to_string(origin.last_applied_remote_version) + "): pull it first; nothing was pushed");
        const memory::SyncSnapshot snapshot = capture(*conn, actor);
        const std::string document = write_snapshot_document(snapshot);
        memory::enforce_metadata_payload_size("sync_remote_origin.remote_snapshot_json", document);
        memory::record_sync_push(*conn, document, version);
        memory::put_sync_base_document(*conn, document, version);
        memory::write_sync_audit(*conn, "push", actor,
                                 sync_compact({{"remote_url", origin.remote_url},
                                          {"branch", origin.branch},
                                          {"dataset_count", snapshot.datasets.size()},
                                          {"asset_count", snapshot.assets.size()},
                                          {"pipeline_count", snapshot.pipeline_specs.size()},
                                          {"dq_rule_count", snapshot.dq_rules.size()}}));
        tx.commit();
    }
    return status_summary(*conn);
}

Json pull_sync_snapshot(const KnowledgeBase& kb, const std::string& actor) {
    auto conn = kb.acquire();
    {
        // All or nothing: a failure half-way leaves the catalogue as it was and no audit row.
        memory::Transaction tx(*conn);
        const auto origin = require_origin(*conn);
        if (!origin.remote_snapshot_json) throw InvalidInput("Remote origin has no snapshot yet");
        // A push never stores a longer document; reading one would swell the catalogue past what a
        // push can send back.
        memory::enforce_metadata_payload_size("sync_remote_origin.remote_snapshot_json", *origin.remote_snapshot_json);
        // An older document than the one applied here would revert specifications, rules and the model.
        if (origin.remote_version < origin.last_applied_remote_version)
            throw InvalidInput("Remote version " + std::to_string(origin.remote_version) +
                               " is below the version already applied here (" +
                               std::to_string(origin.last_applied_remote_version) + "); nothing was pulled");
        const memory::SyncSnapshot doc = read_snapshot_document(*origin.remote_snapshot_json);

        // The machine's own document, pushed or applied already, would put back what was changed here
        // since: a row deleted here, one created again under its id, an open conflict's remote side
        // (with this side's row). Only a newer one is taken.
        std::int64_t conflicts = 0;
        std::set<std::string> waited_assets;
        const bool newer = origin.remote_version > origin.last_applied_remote_version;
        if (newer) {
            const auto base = read_base(*conn);
            Removals<DatasetKind> gone_datasets;
            Removals<AssetKind> gone_assets;
            conflicts += upsert_or_conflict<DatasetKind>(*conn, doc.datasets, base_rows<DatasetKind>(base), gone_datasets)
                             .conflicts;
            const Applied assets = upsert_or_conflict<AssetKind>(*conn, doc.assets, base_rows<AssetKind>(base), gone_assets);
            conflicts += assets.conflicts;
            waited_assets = assets.waited;
            conflicts += remove_or_conflict<AssetKind>(*conn, gone_assets);
            conflicts += remove_or_conflict<DatasetKind>(*conn, gone_datasets);
            conflicts += take_or_conflict<PipelineSpecKind>(*conn, doc.pipeline_specs, origin,
                                                            base_rows<PipelineSpecKind>(base));
            conflicts += take_or_conflict<DqRuleKind>(*conn, doc.dq_rules, origin, base_rows<DqRuleKind>(base));
            conflicts += take_or_conflict<SemanticModelKind>(*conn, SemanticModelKind::of(doc), origin,
                                                             base_rows<SemanticModelKind>(base));
        }

        // A row held back leaves the document unapplied ("behind"), so the next pull, after the
        // resolution it waits for, still takes it: the base leaves it out, as a row new there.
        memory::record_sync_pull(*conn, waited_assets.empty());
        if (newer) {
            memory::SyncSnapshot base = doc;
            std::erase_if(base.assets, [&](const memory::PublishedAssetRow& a) { return waited_assets.contains(a.asset_id); });
            memory::put_sync_base_document(*conn, write_snapshot_document(base), origin.remote_version);
        }
        memory::write_sync_audit(*conn, "pull", actor,
                                 sync_compact({{"remote_url", origin.remote_url},
                                          {"branch", origin.branch},
                                          {"dataset_count", doc.datasets.size()},
                                          {"asset_count", doc.assets.size()},
                                          {"pipeline_count", doc.pipeline_specs.size()},
                                          {"dq_rule_count", doc.dq_rules.size()},
                                          {"semantic_model_synced", doc.semantic_model_payload.has_value()},
                                          {"conflicts", conflicts}}));
        tx.commit();
    }
    return status_summary(*conn);
}

std::optional<ConflictResolution> resolve_sync_conflict(const KnowledgeBase& kb, const std::string& conflict_id,
                                                       const std::string& resolution_in) {
    const std::string resolution = sql::lower_unicode(text::trim(resolution_in));
    if (resolution != "keep_mine" && resolution != "use_remote" && resolution != "merge")
        throw InvalidInput("resolution must be one of: keep_mine, use_remote, merge");
    auto conn = kb.acquire();
    memory::Transaction tx(*conn);
    auto conflict = memory::get_sync_conflict(*conn, conflict_id);
    if (!conflict) return std::nullopt;
    if (conflict->resolution)
        return ConflictResolution{*conflict, "already_resolved",
                                  "Already resolved with " + *conflict->resolution + " at " +
                                      conflict->resolved_at.value_or("an unknown time") + "; nothing was changed."};

    std::pair<std::string, std::string> done;
    if (conflict->entity_type == DatasetKind::type)
        done = apply_resolution<DatasetKind>(*conn, *conflict, resolution);
    else if (conflict->entity_type == AssetKind::type)
        done = apply_resolution<AssetKind>(*conn, *conflict, resolution);
    else if (conflict->entity_type == PipelineSpecKind::type)
        done = resolve_unversioned<PipelineSpecKind>(*conn, *conflict, resolution);
    else if (conflict->entity_type == DqRuleKind::type)
        done = resolve_unversioned<DqRuleKind>(*conn, *conflict, resolution);
    else if (conflict->entity_type == SemanticModelKind::type)
        done = resolve_unversioned<SemanticModelKind>(*conn, *conflict, resolution);
    else
        throw InvalidInput("conflict " + conflict_id + " has an unknown entity type '" + conflict->entity_type +
                           "'; nothing was applied");
    memory::stamp_sync_conflict(*conn, conflict_id, resolution);
    memory::write_sync_audit(*conn, "resolve_conflict", "system",
                             sync_compact({{"conflict_id", conflict_id},
                                      {"entity_type", conflict->entity_type},
                                      {"resolution", resolution}}));
    auto after = memory::get_sync_conflict(*conn, conflict_id);
    tx.commit();
    if (!after) return std::nullopt;
    return ConflictResolution{*after, done.first, done.second};
}

Json to_json(const ConflictResolution& r) {
    Json j = memory::record_to_json(r.conflict);
    j["outcome"] = r.outcome;
    j["note"] = r.note;
    return j;
}

}  // namespace varnoth::sync
