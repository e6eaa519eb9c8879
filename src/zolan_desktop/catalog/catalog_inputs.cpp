/*
 * Reads the JSON arguments of the catalog commands into typed records and, for datasets and
 * published assets, converts them to what the store takes. Each record describes its fields once
 * in a schema, which pairs a key with a member, and its from_json hands the work to the shared
 * record reader. Defaults are not applied while reading but in to_store, so until then a record
 * still shows whether the page sent a value. Lake provisioning also takes a list of zones, which
 * is read by hand after its texts.
 */
#include "catalog/catalog_inputs.hpp"

#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::catalog {

using memory::KeyStyle;
using memory::RecordSchema;

// The schema is a function-local static: it is built on the first call, and later calls return a
// reference to the same object, which stays valid until the program ends.
const RecordSchema<DatasetArgs>& DatasetArgs::schema() {
    using R = DatasetArgs;
    // Keys are declared in snake_case and matched in camelCase, so dataset_id is read from
    // "datasetId". The record name given here is not the C++ type's name.
    static const RecordSchema<R> s("CatalogDatasetInput", KeyStyle::camel_case,
                                   {{"dataset_id", &R::dataset_id},
                                    {"name", &R::name},
                                    {"layer", &R::layer},
                                    {"sink_uri", &R::sink_uri},
                                    {"schema_hash", &R::schema_hash},
                                    {"version", &R::version},
                                    {"owner", &R::owner},
                                    {"tags_json", &R::tags_json},
                                    {"catalog_uri", &R::catalog_uri},
                                    {"warehouse_uri", &R::warehouse_uri},
                                    {"last_snapshot_id", &R::last_snapshot_id},
                                    {"open_table_format", &R::open_table_format}});
    return s;
}

DatasetArgs DatasetArgs::from_json(const Json& value) { return memory::record_from_json<DatasetArgs>(value); }

// The values are matched to the store's record by position. Keep this list in the order of that
// struct's members: catalog_uri, warehouse_uri, last_snapshot_id and open_table_format have the
// same type, so swapping two of them would still compile and put texts in the wrong columns.
memory::CatalogDatasetInput DatasetArgs::to_store() const {
    return {dataset_id, name, layer, sink_uri, schema_hash, version.value_or(1), owner, tags_json.value_or("[]"),
            catalog_uri, warehouse_uri, last_snapshot_id, open_table_format};
}

const RecordSchema<PublishedAssetArgs>& PublishedAssetArgs::schema() {
    using R = PublishedAssetArgs;
    // A new argument needs both a member and an entry here; a key without an entry is ignored as
    // unknown.
    static const RecordSchema<R> s("PublishedAssetInput", KeyStyle::camel_case,
                                   {{"asset_id", &R::asset_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"name", &R::name},
                                    {"sink_uri", &R::sink_uri},
                                    {"schema_hash", &R::schema_hash},
                                    {"version", &R::version},
                                    {"table_format", &R::table_format},
                                    {"metadata_pointer", &R::metadata_pointer},
                                    {"partition_spec_json", &R::partition_spec_json}});
    return s;
}

PublishedAssetArgs PublishedAssetArgs::from_json(const Json& value) {
    return memory::record_from_json<PublishedAssetArgs>(value);
}

// Also filled by position. Only the version gets a default; the other optional values are passed
// on as absent.
memory::PublishedAssetInput PublishedAssetArgs::to_store() const {
    return {asset_id,     dataset_id,       name, sink_uri, schema_hash, version.value_or(1),
            table_format, metadata_pointer, partition_spec_json};
}

const RecordSchema<FinalizeZonePromotionInput>& FinalizeZonePromotionInput::schema() {
    using R = FinalizeZonePromotionInput;
    static const RecordSchema<R> s("FinalizeZonePromotionInput", KeyStyle::camel_case,
                                   {{"request_id", &R::request_id},
                                    {"promotion_id", &R::promotion_id},
                                    {"to_asset_id", &R::to_asset_id}});
    return s;
}

FinalizeZonePromotionInput FinalizeZonePromotionInput::from_json(const Json& value) {
    return memory::record_from_json<FinalizeZonePromotionInput>(value);
}

const RecordSchema<IngestRegistrationArgs>& IngestRegistrationArgs::schema() {
    using R = IngestRegistrationArgs;
    // Mode, storage class and format are read as plain texts here; which values are allowed is
    // decided in register_ingest.
    static const RecordSchema<R> s("IngestRegistrationInput", KeyStyle::camel_case,
                                   {{"registration_id", &R::registration_id},
                                    {"dataset_id", &R::dataset_id},
                                    {"source_id", &R::source_id},
                                    {"ingest_mode", &R::ingest_mode},
                                    {"storage_class", &R::storage_class},
                                    {"table_format", &R::table_format},
                                    {"profile_summary_json", &R::profile_summary_json},
                                    {"sample_pointer", &R::sample_pointer},
                                    {"last_refresh_at", &R::last_refresh_at}});
    return s;
}

IngestRegistrationArgs IngestRegistrationArgs::from_json(const Json& value) {
    return memory::record_from_json<IngestRegistrationArgs>(value);
}

namespace {

// The three required texts, read with the record reader's messages.
struct LakeProvisionTexts {
    // Request id, base URI and prefix are plain strings, so a missing one is refused by the reader
    // before the zones are looked at.
    std::string request_id;
    std::string base_uri;
    std::string dataset_prefix;

    static const RecordSchema<LakeProvisionTexts>& schema() {
        using R = LakeProvisionTexts;
        static const RecordSchema<R> s("LakeProvisionInput", KeyStyle::camel_case,
                                       {{"request_id", &R::request_id},
                                        {"base_uri", &R::base_uri},
                                        {"dataset_prefix", &R::dataset_prefix}});
        return s;
    }
};

}  // namespace

// Reads the value twice: first through the schema, which passes over "zones" as an unknown key,
// then directly for that one key.
LakeProvisionInput LakeProvisionInput::from_json(const Json& value) {
    const auto texts = memory::record_from_json<LakeProvisionTexts>(value);
    LakeProvisionInput input{texts.request_id, texts.base_uri, texts.dataset_prefix, {}};
    auto it = value.find("zones");
    // An absent list and an explicit null both leave zones empty, which lake_provision takes as a
    // request for its default zones.
    if (it == value.end() || it->is_null()) return input;
    if (!it->is_array()) throw memory::RecordJsonError("invalid type: " + describe_json_value(*it) + ", expected a sequence");
    for (const Json& zone : *it) {
        // One entry that is not a string refuses the whole request, so ["bronze", 3] does not
        // provision bronze alone. Blank strings pass here and are skipped later by lake_provision.
        if (!zone.is_string())
            throw memory::RecordJsonError("invalid type: " + describe_json_value(zone) + ", expected a string");
        input.zones.push_back(zone.get<std::string>());
    }
    return input;
}

}  // namespace varnoth::catalog
