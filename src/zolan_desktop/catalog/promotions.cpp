/*
 * Records the move of a dataset between catalog zones and later turns that record into a published
 * asset. Recording writes the promotion row and then a lineage event. Finalizing reads the row,
 * its gate and its source asset on one connection, inside the transaction that also writes the new
 * asset and its id on the promotion. Lineage and audit writes come after the main write and run as
 * best effort, so a failure there does not take back the stored row.
 */
#include "catalog/promotions.hpp"
#include "common/json_optional.hpp"

#include "catalog/best_effort.hpp"
#include "catalog/quality_gate.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "memory/column_lineage_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace varnoth::catalog {

namespace {


// A whole-dataset lineage event whose id ends in the given millisecond (the next free one on a clash).
void record_whole_dataset_event(const KnowledgeBase& kb, const std::string& id_prefix, std::int64_t ms,
                                const std::string& dataset_id, const std::string& edge_kind,
                                const std::string& transform_kind, const Json& payload) {
    // The event is built inside the callback, so a failure in dumping the payload is handled the
    // same way as one in the store call.
    best_effort("lineage event " + id_prefix, [&] {
        memory::ColumnLineageEventInput event;
        event.dataset_id = dataset_id;
        event.column_name = std::string(1, '*');  // the whole dataset
        event.edge_kind = edge_kind;
        event.transform_kind = transform_kind;
        event.payload_json = payload.dump();
        // A clock that gives a time before 1970 counts as 0, which keeps a minus sign out of the
        // id.
        memory::record_column_lineage_event_at(kb, id_prefix, std::max<std::int64_t>(ms, 0), event);
    });
}

// Lets a path be appended with a single slash: "/data/sales//" becomes "/data/sales", and the
// promoted URI for zone "gold" is then "/data/sales/promoted/gold". A URI made of slashes alone
// becomes empty.
std::string without_trailing_slashes(std::string uri) {
    while (!uri.empty() && uri.back() == '/') uri.pop_back();
    return uri;
}

// Version 3 gives 4. The largest value stays as it is, because adding to it would overflow a
// signed integer, which is undefined in C++.
std::int64_t next_version(std::int64_t version) {
    return version == std::numeric_limits<std::int64_t>::max() ? version : version + 1;
}

// An existing asset is overwritten only when it is what this promotion produces.
void check_target(memory::Connection& conn, const std::string& target, const memory::CatalogZonePromotionRow& promotion,
                  const std::string& default_id) {
    // Read through the caller's connection, so the answer belongs to the transaction that then
    // overwrites the target.
    const auto existing = memory::get_published_asset(conn, target);
    if (target == promotion.from_asset_id || (existing && existing->dataset_id != promotion.dataset_id))
        throw InvalidInput("toAssetId " + target + " names the source asset or an asset of another dataset");
    // A target that does not exist yet passes. An existing one passes under the id already
    // recorded on the promotion or under the default id, which is how a repeated finalize gets
    // through.
    if (existing && target != promotion.to_asset_id && target != default_id)
        throw InvalidInput("toAssetId " + target + " names an existing asset that this promotion did not produce");
}

// The order of the checks decides the message. read_dq_gate returns early for the first two cases
// and leaves the status at "unknown", so testing the status first would hide the real reason
// behind "status=unknown".
void require_open_gate(const DqGateReading& gate, const std::string& promotion_id) {
    if (gate.before_record)
        throw InvalidInput("Promotion " + promotion_id +
                           " is blocked: its DQ gate was approved before the promotion was recorded or last changed. "
                           "Approve a dq_gate proposal for it before finalize.");
    if (gate.other_promotion)
        throw InvalidInput("Promotion " + promotion_id +
                           " is blocked: its DQ gate was approved for what it promoted before its last change "
                           "(dataset, zones or source asset). Approve a dq_gate proposal for it before finalize.");
    if (gate.status != "pass")
        throw InvalidInput("Promotion " + promotion_id + " is blocked by DQ gate (status=" + gate.status +
                           "). Approve a dq_gate proposal with pass status before finalize.");
    if (!gate.has_evidence)
        throw InvalidInput("Promotion " + promotion_id + " is blocked: DQ gate evidence is missing.");
}

}  // namespace

// The default clock of both public functions; its value ends up in the lineage event ids.
std::int64_t system_millis() { return time::now_unix_ms(); }

memory::CatalogZonePromotionRow record_zone_promotion(const KnowledgeBase& kb, const memory::ZonePromotionInput& in,
                                                      PromotionWrite write, const MillisClock& clock) {
    // The row is written before the event, so a refused promotion throws here and leaves no
    // lineage behind.
    auto row = write == PromotionWrite::create ? memory::insert_catalog_zone_promotion(kb, in)
                                               : memory::upsert_catalog_zone_promotion(kb, in);
    // Built from the input, not from the stored row; absent optional values appear as null, so the
    // keys are the same for each event.
    Json payload = Json::object();
    payload["promotionId"] = in.promotion_id;
    payload["fromZone"] = in.from_zone;
    payload["toZone"] = in.to_zone;
    payload["fromAssetId"] = or_null(in.from_asset_id);
    payload["toAssetId"] = or_null(in.to_asset_id);
    payload["note"] = or_null(in.note);
    record_whole_dataset_event(kb, "cle_promo_" + in.promotion_id + "_", clock(), in.dataset_id, "zone_promotion",
                               "zone_promotion", payload);
    return row;
}

memory::PublishedAssetRow finalize_zone_promotion(const KnowledgeBase& kb, const FinalizeZonePromotionInput& in,
                                                  const MillisClock& clock) {
    // Checked before anything is read or written. The id becomes the key of the audit fact below,
    // and an empty one would leave just "req:", shared by unrelated calls.
    if (text::trim(in.request_id).empty())
        throw InvalidInput(
            "finalize_zone_promotion requires a non-empty request_id (HITL idempotency / audit correlation).");
    // Taken once, so that the gate is read from and the audit fact written to the same workspace,
    // even if the active one changes during the call.
    const std::string workspace_id = kb.get_active_workspace_id();

    // The checks are made in the transaction that writes: a change another window makes to the
    // promotion, its gate or its source either commits before and is checked here, or waits until
    // the promoted asset is written. Checked outside it, a gate closed meanwhile still opened.
    memory::PublishedAssetRow stored;
    // Declared outside the block because the events below need the promotion and the target after
    // the transaction has ended.
    memory::CatalogZonePromotionRow promotion;
    std::string target;
    {
        // The inner scope ends the transaction and gives up the connection before the best-effort
        // writes, which go through the knowledge base instead. A throw inside it skips the commit.
        auto conn = kb.acquire();
        memory::Transaction tx(*conn);
        const auto recorded = memory::get_catalog_zone_promotion(*conn, in.promotion_id);
        if (!recorded) throw InvalidInput("Unknown promotion " + in.promotion_id);
        promotion = *recorded;
        // The gate is compared with the row just read, so a change to the dataset, zones or source
        // asset since the approval is noticed here.
        require_open_gate(read_dq_gate(*conn, workspace_id, promotion), in.promotion_id);
        if (!promotion.from_asset_id) throw InvalidInput("Promotion missing from_asset_id");
        const auto source = memory::get_published_asset(*conn, *promotion.from_asset_id);
        if (!source) throw InvalidInput("Unknown from_asset_id " + *promotion.from_asset_id);

        const std::string& to_zone = promotion.to_zone;
        // Dataset "sales" promoted to "gold" gives "sales_gold_promoted".
        const std::string default_id = promotion.dataset_id + "_" + to_zone + "_promoted";
        // A missing or blank target falls back to the default id; any other is used as given,
        // untrimmed. An id recorded on the promotion earlier is not picked up here, it matters
        // just to check_target.
        target = in.to_asset_id && !text::trim(*in.to_asset_id).empty() ? *in.to_asset_id : default_id;
        // The id may come straight from the caller, so its size is checked before it is used as a
        // key.
        memory::enforce_metadata_payload_size("catalog_zone_promotions.to_asset_id", target);
        // Filled by position, so the order must follow the fields of PublishedAssetInput. Schema
        // hash, format, metadata pointer and partition spec are carried over from the source.
        memory::PublishedAssetInput asset{target,
                                          promotion.dataset_id,
                                          source->name + " (" + to_zone + ")",
                                          without_trailing_slashes(source->sink_uri) + "/promoted/" + to_zone,
                                          source->schema_hash,
                                          next_version(source->version),
                                          source->table_format,
                                          source->metadata_pointer,
                                          source->partition_spec_json};
        // The asset and the promotion's record of it are written together or not at all.
        check_target(*conn, target, promotion, default_id);
        // Finalizing again edits the asset made before, so its version moves past the stored one.
        if (const auto made = memory::get_published_asset(*conn, target))
            asset.version = std::max(made->version, source->version);
        stored = memory::upsert_published_asset(*conn, asset);
        memory::set_zone_promotion_target(*conn, in.promotion_id, target);
        tx.commit();
    }
    // Declared again because the reference in the block has gone out of scope.
    const std::string& to_zone = promotion.to_zone;

    // The target comes from the local variable: the promotion was read before its new target was
    // set, so its own to_asset_id may be absent or old.
    Json payload = Json::object();
    payload["requestId"] = in.request_id;
    payload["promotionId"] = in.promotion_id;
    // Has a value here, as a promotion without a source asset was refused above.
    payload["fromAssetId"] = *promotion.from_asset_id;
    payload["toAssetId"] = target;
    payload["toZone"] = to_zone;
    record_whole_dataset_event(kb, "cle_finalize_" + in.promotion_id + "_", clock(), promotion.dataset_id,
                               "promotion_materialized", "finalize_zone_promotion", payload);

    Json evidence = Json::object();
    evidence["requestId"] = in.request_id;
    evidence["promotionId"] = in.promotion_id;
    evidence["toAssetId"] = target;
    evidence["toZone"] = to_zone;
    // Keyed by the request and not by the promotion, so finalizing one promotion under two request
    // ids addresses two facts.
    best_effort("audit fact of finalize_zone_promotion", [&] {
        memory::upsert_workspace_memory_fact(kb, workspace_id, "zone_promotion_finalize", "req:" + in.request_id,
                                             "applied", "finalize_zone_promotion", evidence.dump(), std::nullopt);
    });
    return stored;
}

}  // namespace varnoth::catalog
