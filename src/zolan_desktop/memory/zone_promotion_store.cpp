/*
 * Stores the promotions of datasets from one zone to another in catalog_zone_promotions and reads
 * them back. There are two ways to write: the upsert overwrites a row with the same id, while the
 * insert refuses an id already in use. Both check sizes first, write on a pooled connection, give
 * it back and then return the row as stored. Reads come as pairs, where the KnowledgeBase form
 * borrows a connection for the Connection form, so a caller with an open transaction can read
 * inside it. The target asset may be filled in later by a separate update.
 */
#include "memory/catalog_store.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

// A macro, not a constant, so that the compiler can join it with the literal that follows. The
// space at the end keeps the table name apart from the next WHERE or ORDER BY.
#define SELECT_PROMOTION \
    "SELECT promotion_id, dataset_id, from_zone, to_zone, from_asset_id, to_asset_id, note, created_at " \
    "FROM catalog_zone_promotions "

// Ends without a space, so a clause added after it must begin with one. Both writers bind their
// values in this column order. created_at is not listed, so a new row gets it from the table.
#define INSERT_PROMOTION \
    "INSERT INTO catalog_zone_promotions (promotion_id, dataset_id, from_zone, to_zone, from_asset_id, " \
    "to_asset_id, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"

// Runs before a connection is taken in both writers. The field names passed along say which column
// a value was meant for, and the note is measured only when there is one.
void enforce_promotion_sizes(const ZonePromotionInput& in) {
    enforce_metadata_payload_size("catalog_zone_promotions.promotion_id", in.promotion_id);
    enforce_metadata_payload_size("catalog_zone_promotions.dataset_id", in.dataset_id);
    enforce_metadata_payload_size("catalog_zone_promotions.from_zone", in.from_zone);
    enforce_metadata_payload_size("catalog_zone_promotions.to_zone", in.to_zone);
    if (in.note) enforce_metadata_payload_size("catalog_zone_promotions.note", *in.note);
}

// Read back once the write's connection is back in the pool.
CatalogZonePromotionRow stored_promotion(const KnowledgeBase& kb, const std::string& promotion_id) {
    // Borrows a connection of its own, which is why callers must have left the block holding
    // theirs. No row at this point means it disappeared between the write and the read, and that
    // is an error.
    auto row = get_catalog_zone_promotion(kb, promotion_id);
    if (!row) throw Error(kNoRowsMessage);
    return *row;
}

}  // namespace

const RecordSchema<ZonePromotionInput>& ZonePromotionInput::schema() {
    using R = ZonePromotionInput;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Each entry ties a key to the member it fills; a new input field needs an entry
    // here as well as a place in the SQL.
    static const RecordSchema<R> s("CatalogZonePromotionUpsertInput", KeyStyle::camel_case,
                                   {{"promotion_id", &R::promotion_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"from_zone", &R::from_zone},
                                    {"to_zone", &R::to_zone},
                                    {"from_asset_id", &R::from_asset_id},
                                    {"to_asset_id", &R::to_asset_id},
                                    {"note", &R::note}});
    return s;
}

std::vector<CatalogZonePromotionRow> list_catalog_zone_promotions(Connection& conn,
                                                                  const std::optional<std::string>& dataset_id,
                                                                  std::int64_t limit) {
    // Keeps the limit within 1 to 500: 0 and -5 become 1, 2000 becomes 500. Without the lower
    // bound a negative value would reach SQLite, where a negative LIMIT means no limit at all.
    const long long clamped = std::clamp<std::int64_t>(limit, 1, 500);
    // Without a dataset the newest promotions of all datasets are listed, and the limit applies
    // across them together.
    if (!dataset_id) {
        auto rows = conn.query(SELECT_PROMOTION "ORDER BY datetime(created_at) DESC LIMIT ?1", {clamped});
        return read_records<CatalogZonePromotionRow>(rows);
    }
    auto rows = conn.query(
        SELECT_PROMOTION "WHERE dataset_id = ?1 ORDER BY datetime(created_at) DESC LIMIT ?2",
        {*dataset_id, clamped});
    return read_records<CatalogZonePromotionRow>(rows);
}

std::vector<CatalogZonePromotionRow> list_catalog_zone_promotions(const KnowledgeBase& kb,
                                                                  const std::optional<std::string>& dataset_id,
                                                                  std::int64_t limit) {
    // The temporary connection lives until the end of this full expression, by which time the rows
    // have been read into the vector.
    return list_catalog_zone_promotions(*kb.acquire(), dataset_id, limit);
}

std::optional<CatalogZonePromotionRow> get_catalog_zone_promotion(const KnowledgeBase& kb,
                                                                  const std::string& promotion_id) {
    return get_catalog_zone_promotion(*kb.acquire(), promotion_id);
}

std::optional<CatalogZonePromotionRow> get_catalog_zone_promotion(Connection& conn, const std::string& promotion_id) {
    auto rows = conn.query(SELECT_PROMOTION "WHERE promotion_id = ?1", {promotion_id});
    // An unknown id gives an empty result; the caller decides whether that is an error.
    if (!rows.next()) return std::nullopt;
    return read_record<CatalogZonePromotionRow>(rows);
}

// Creates the promotion or overwrites the one with this id. Saving again with only a new note
// keeps created_at, while changing to_zone from "silver" to "gold" sets it to the current time.
CatalogZonePromotionRow upsert_catalog_zone_promotion(const KnowledgeBase& kb, const ZonePromotionInput& in) {
    enforce_promotion_sizes(in);
    {
        // In the statement below, excluded is the incoming row and a bare column name is the
        // stored one, read as it was before the update, so the order of the assignments does not
        // matter. The comparison uses IS because from_asset_id may be NULL: NULL IS NULL is true,
        // whereas NULL = NULL would not be, and created_at would be renewed on each save.
        auto conn = kb.acquire();
        // The target asset is the record that finalization ran; an upsert that names none (the
        // page sends null for an empty field) keeps it. A change of what is promoted records the
        // promotion anew, so a gate approved for what it was before opens nothing.
        conn->execute(INSERT_PROMOTION " ON CONFLICT(promotion_id) DO UPDATE SET "
            "dataset_id = excluded.dataset_id, from_zone = excluded.from_zone, to_zone = excluded.to_zone, "
            "from_asset_id = excluded.from_asset_id, to_asset_id = COALESCE(excluded.to_asset_id, to_asset_id), "
            "note = excluded.note, "
            "created_at = CASE WHEN dataset_id IS excluded.dataset_id AND from_zone IS excluded.from_zone "
            "AND to_zone IS excluded.to_zone AND from_asset_id IS excluded.from_asset_id "
            "THEN created_at ELSE CURRENT_TIMESTAMP END",
            {in.promotion_id, in.dataset_id, in.from_zone, in.to_zone, in.from_asset_id, in.to_asset_id, in.note});
    }
    return stored_promotion(kb, in.promotion_id);
}

// Never overwrites: an id already in use throws, and the message names the promotion that holds
// it.
CatalogZonePromotionRow insert_catalog_zone_promotion(const KnowledgeBase& kb, const ZonePromotionInput& in) {
    enforce_promotion_sizes(in);
    {
        auto conn = kb.acquire();
        // Keeps the lookup and the insert in one transaction. It is declared after the connection
        // and so is destroyed before it.
        Transaction tx(*conn);
        std::optional<CatalogZonePromotionRow> holder;
        {
            // The row is copied into holder, and the inner block ends the read statement before
            // the insert and the commit run on the same connection.
            auto held = conn->query(SELECT_PROMOTION "WHERE promotion_id = ?1", {in.promotion_id});
            if (held.next()) holder = read_record<CatalogZonePromotionRow>(held);
        }
        if (holder)
            throw InvalidInput(in.promotion_id + " is already used by the promotion of " + holder->dataset_id +
                               " from " + holder->from_zone + " to " + holder->to_zone + ".");
        conn->execute(INSERT_PROMOTION,
                      {in.promotion_id, in.dataset_id, in.from_zone, in.to_zone, in.from_asset_id, in.to_asset_id, in.note});
        tx.commit();
    }
    // Read after the commit and outside the block, so the row returned is the committed one.
    return stored_promotion(kb, in.promotion_id);
}

// False means that no row had this id, so deleting twice is harmless and the second call returns
// false.
bool delete_catalog_zone_promotion(const KnowledgeBase& kb, const std::string& promotion_id) {
    auto conn = kb.acquire();
    return conn->execute("DELETE FROM catalog_zone_promotions WHERE promotion_id = ?1", {promotion_id}) > 0;
}

// Takes a Connection, so it can join the caller's transaction. It leaves created_at alone, and a
// later upsert without a target keeps the asset set here. An unknown id changes nothing and is not
// reported.
void set_zone_promotion_target(Connection& conn, const std::string& promotion_id, const std::string& to_asset_id) {
    conn.execute("UPDATE catalog_zone_promotions SET to_asset_id = ?1 WHERE promotion_id = ?2", {to_asset_id, promotion_id});
}

}  // namespace varnoth::memory
