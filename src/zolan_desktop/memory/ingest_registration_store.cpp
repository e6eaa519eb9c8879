/*
 * Upserts and lists ingest registrations, the records that tie a dataset to its source, ingest
 * mode and storage details. A write checks the size of the profile summary, upserts on the
 * registration id and reads the row back on the same connection, so the caller gets the values the
 * database filled in. Listing is ordered by the latest update, which each upsert refreshes.
 */
#include "memory/catalog_store.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {
namespace {

// A macro rather than a constant, so that it joins the neighbouring literals at compile time. The
// surrounding namespace does not limit its scope.
#define REGISTRATION_COLUMNS                                                                             \
    "registration_id, dataset_id, source_id, ingest_mode, storage_class, table_format, profile_summary_json, " \
    "sample_pointer, last_refresh_at, created_at, updated_at"

}  // namespace

IngestRegistrationRow upsert_ingest_registration(const KnowledgeBase& kb, const IngestRegistrationInput& in) {
    // Runs before the connection is acquired, so an oversized summary is refused before anything
    // is written.
    enforce_metadata_payload_size("ingest_registrations.profile_summary_json", in.profile_summary_json);
    auto conn = kb.acquire();
    // The excluded row already holds the result of COALESCE, so an update with no last_refresh_at
    // sets the current time instead of keeping the stored one. created_at is not in the SET list
    // and survives updates.
    conn->execute(
        "INSERT INTO ingest_registrations (registration_id, dataset_id, source_id, ingest_mode, storage_class, "
        "table_format, profile_summary_json, sample_pointer, last_refresh_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, COALESCE(?9, CURRENT_TIMESTAMP)) "
        "ON CONFLICT(registration_id) DO UPDATE SET dataset_id = excluded.dataset_id, "
        "source_id = excluded.source_id, ingest_mode = excluded.ingest_mode, storage_class = excluded.storage_class, "
        "table_format = excluded.table_format, profile_summary_json = excluded.profile_summary_json, "
        "sample_pointer = excluded.sample_pointer, last_refresh_at = excluded.last_refresh_at, "
        "updated_at = CURRENT_TIMESTAMP",
        {in.registration_id, in.dataset_id, in.source_id, in.ingest_mode, in.storage_class, in.table_format,
         in.profile_summary_json, in.sample_pointer, in.last_refresh_at});
    auto rows = conn->query("SELECT " REGISTRATION_COLUMNS " FROM ingest_registrations WHERE registration_id = ?1",
                            {in.registration_id});
    return read_required_record<IngestRegistrationRow>(rows);
}

std::vector<IngestRegistrationRow> list_ingest_registrations(const KnowledgeBase& kb,
                                                             const std::optional<std::string>& dataset_id,
                                                             std::int64_t limit) {
    // 0 or a negative limit becomes 1, and 5000 becomes 1000.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 1000);
    auto conn = kb.acquire();
    auto rows = dataset_id ? conn->query("SELECT " REGISTRATION_COLUMNS " FROM ingest_registrations "
                                         "WHERE dataset_id = ?1 ORDER BY updated_at DESC LIMIT ?2",
                                         {*dataset_id, clamped})
                           : conn->query("SELECT " REGISTRATION_COLUMNS
                                         " FROM ingest_registrations ORDER BY updated_at DESC LIMIT ?1",
                                         {clamped});
    return read_records<IngestRegistrationRow>(rows);
}

}  // namespace varnoth::memory
