/*
 * Supplies the field tables for the catalog records and composes the JSON of one dataset's detail
 * view. The schemas are shared statics, built on first use, that pair snake_case names with struct
 * members; the key style given to each decides the form of its JSON keys. The detail writer adds
 * no field mapping of its own but hands each part to the record helpers, so a change to a record's
 * table also changes that part of the detail output.
 */
#include "zolan_desktop/memory/rows/catalog_rows.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::memory {

// Names are listed in snake_case although the keys are camelCase, so dataset_id appears in JSON as
// datasetId. Since these records are also read back from the sync snapshot, renaming an entry or
// changing the style affects data already written.
const RecordSchema<CatalogDatasetRow>& CatalogDatasetRow::schema() {
    using R = CatalogDatasetRow;
    // Both the style and the member list are fixed at first use and const afterwards, so no caller
    // can switch the key style for one write.
    static const RecordSchema<R> s("CatalogDatasetRow", KeyStyle::camel_case,
                                   {{"dataset_id", &R::dataset_id},
                                    {"name", &R::name},
                                    {"layer", &R::layer},
                                    {"sink_uri", &R::sink_uri},
                                    {"schema_hash", &R::schema_hash},
                                    {"version", &R::version},
                                    {"owner", &R::owner},
                                    {"tags_json", &R::tags_json},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at},
                                    {"catalog_uri", &R::catalog_uri},
                                    {"warehouse_uri", &R::warehouse_uri},
                                    {"last_snapshot_id", &R::last_snapshot_id},
                                    {"open_table_format", &R::open_table_format},
                                    {"engine_table_binding", &R::engine_table_binding}});
    return s;
}

// The style differs from the dataset record: the same dataset_id field keeps its underscore here.
// Code that handles both records can't use one key spelling for them.
const RecordSchema<PublishedAssetRow>& PublishedAssetRow::schema() {
    using R = PublishedAssetRow;
    static const RecordSchema<R> s("PublishedAssetRow", KeyStyle::snake_case,
                                   {{"asset_id", &R::asset_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"name", &R::name},
                                    {"sink_uri", &R::sink_uri},
                                    {"schema_hash", &R::schema_hash},
                                    {"version", &R::version},
                                    {"table_format", &R::table_format},
                                    {"metadata_pointer", &R::metadata_pointer},
                                    {"partition_spec_json", &R::partition_spec_json},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

// id is an integer, whereas snapshot_id and parent_snapshot_id are text. The dataset record's
// last_snapshot_id is text too, so it matches the type of snapshot_id, not of id.
const RecordSchema<CatalogSnapshotRow>& CatalogSnapshotRow::schema() {
    using R = CatalogSnapshotRow;
    static const RecordSchema<R> s("CatalogSnapshotRow", KeyStyle::camel_case,
                                   {{"id", &R::id},
                                    {"asset_id", &R::asset_id},
                                    {"snapshot_id", &R::snapshot_id},
                                    {"committed_at_ms", &R::committed_at_ms},
                                    {"parent_snapshot_id", &R::parent_snapshot_id},
                                    {"summary_json", &R::summary_json},
                                    {"created_at", &R::created_at}});
    return s;
}

// The from and to entries share types pairwise, so crossing them would compile and silently
// reverse the direction of a promotion. The zones are required strings, while both asset ids and
// the note can be absent.
const RecordSchema<CatalogZonePromotionRow>& CatalogZonePromotionRow::schema() {
    using R = CatalogZonePromotionRow;
    static const RecordSchema<R> s("CatalogZonePromotionRow", KeyStyle::camel_case,
                                   {{"promotion_id", &R::promotion_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"from_zone", &R::from_zone},
                                    {"to_zone", &R::to_zone},
                                    {"from_asset_id", &R::from_asset_id},
                                    {"to_asset_id", &R::to_asset_id},
                                    {"note", &R::note},
                                    {"created_at", &R::created_at}});
    return s;
}

// storage_class is a plain text field of this record and has nothing to do with the StorageClass
// enum that describes SQLite values.
const RecordSchema<IngestRegistrationRow>& IngestRegistrationRow::schema() {
    using R = IngestRegistrationRow;
    static const RecordSchema<R> s("IngestRegistrationRow", KeyStyle::snake_case,
                                   {{"registration_id", &R::registration_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"source_id", &R::source_id},
                                    {"ingest_mode", &R::ingest_mode},
                                    {"storage_class", &R::storage_class},
                                    {"table_format", &R::table_format},
                                    {"profile_summary_json", &R::profile_summary_json},
                                    {"sample_pointer", &R::sample_pointer},
                                    {"last_refresh_at", &R::last_refresh_at},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

// is_default is a std::int64_t, not a bool, so code that tests it compares a number. Its key
// becomes isDefault.
const RecordSchema<SinkProfileRow>& SinkProfileRow::schema() {
    using R = SinkProfileRow;
    static const RecordSchema<R> s("SinkProfileRow", KeyStyle::camel_case,
                                   {{"profile_id", &R::profile_id},
                                    {"name", &R::name},
                                    {"is_default", &R::is_default},
                                    {"landing_prefix", &R::landing_prefix},
                                    {"curated_prefix", &R::curated_prefix},
                                    {"credentials_ref", &R::credentials_ref},
                                    {"options_json", &R::options_json},
                                    {"created_at", &R::created_at},
                                    {"updated_at", &R::updated_at}});
    return s;
}

// nlohmann::json finds this overload by argument-dependent lookup, which is why it must stay in
// the same namespace as CatalogDatasetDetail.
void to_json(Json& j, const CatalogDatasetDetail& detail) {
    // Replaces whatever j held before, so no keys from an earlier value survive into the result.
    j = Json::object();
    // The outer keys are written literally and follow no schema style; only the nested records do.
    // A dataset id therefore reads as datasetId under "dataset" but dataset_id inside "assets".
    j["dataset"] = record_to_json(detail.dataset);
    // The lists go through the codec for a vector of records, while the single dataset above is
    // converted directly.
    j["assets"] = FieldCodec<std::vector<PublishedAssetRow>>::write(detail.assets);
    j["promotions"] = FieldCodec<std::vector<CatalogZonePromotionRow>>::write(detail.promotions);
    j["snapshots"] = FieldCodec<std::vector<CatalogSnapshotRow>>::write(detail.snapshots);
}

}  // namespace varnoth::memory
