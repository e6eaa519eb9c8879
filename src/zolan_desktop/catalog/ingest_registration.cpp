/*
 * Checks one ingest registration and writes it with a single upsert. Mode, storage class and
 * format are compared and stored in normalized form, while the ids are only tested for blanks. All
 * checks shown here run before the store is called.
 */
#include "catalog/ingest_registration.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"

#include <algorithm>
#include <initializer_list>

namespace varnoth::catalog {

namespace {

std::string normalized(const std::string& value) { return text::to_lower(text::trim(value)); }

bool one_of(const std::string& value, std::initializer_list<const char*> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

// Trims only for the test; the value itself keeps its surrounding spaces.
void require_non_blank(const std::string& value, const char* name) {
    if (text::trim(value).empty()) throw InvalidInput(std::string(name) + " cannot be empty");
}

}  // namespace

memory::IngestRegistrationRow register_ingest(const KnowledgeBase& kb, const IngestRegistrationArgs& in) {
    const std::string mode = normalized(in.ingest_mode);
    if (!one_of(mode, {"full", "snapshot", "incremental"}))
        throw InvalidInput("ingest_mode must be one of: full, snapshot, incremental");
    const std::string storage = normalized(in.storage_class);
    if (!one_of(storage, {"object_store", "warehouse"}))
        throw InvalidInput("storage_class must be either object_store or warehouse");
    const std::string format = normalized(in.table_format);
    // The format rule depends on the storage class, which is therefore checked first.
    // "Object_Store" with " Iceberg " passes as object_store and iceberg, while warehouse with
    // iceberg is refused by the next check.
    if (storage == "object_store" && !one_of(format, {"iceberg", "delta", "raw"}))
        throw InvalidInput("object_store table_format must be one of: iceberg, delta, raw");
    if (storage == "warehouse" && format != "native") throw InvalidInput("warehouse table_format must be native");
    require_non_blank(in.source_id, "source_id");
    require_non_blank(in.dataset_id, "dataset_id");
    require_non_blank(in.registration_id, "registration_id");
    // The normalized texts are passed on in place of the page's spelling, and a missing summary
    // becomes an empty JSON object.
    return memory::upsert_ingest_registration(
        kb, {in.registration_id, in.dataset_id, in.source_id, mode, storage, format,
             in.profile_summary_json.value_or("{}"), in.sample_pointer, in.last_refresh_at});
}

}  // namespace varnoth::catalog
