#include "lakehouse_catalogs/biglake_catalog.hpp"

#include "common/json_member.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse_catalogs {

namespace {

using lakehouse::LakehouseCatalogError;
using lakehouse::LakehouseTableFormat;
using Kind = lakehouse::LakehouseCatalogErrorKind;

constexpr const char* kPublicEndpoint = "https://biglake.googleapis.com/v1";

}  // namespace

BigLakeCatalogConfig BigLakeCatalogConfig::from_json_text(std::string_view text) {
    static const record_reading::RecordShape shape{
        "BigLakeCatalogConfig",
        {"project_id", "location", "catalog_id", "access_token", "base_url_override", "timeout_seconds"},
        {true, true, true, true, false, false}};
    BigLakeCatalogConfig c;
    record_reading::read_record(record_reading::parse_marking_repeated_keys(text), shape,
                                [&](std::size_t i, const Json& v) {
                                    switch (i) {
                                        case 0: c.project_id = record_reading::read_string(v); break;
                                        case 1: c.location = record_reading::read_string(v); break;
                                        case 2: c.catalog_id = record_reading::read_string(v); break;
                                        case 3: c.access_token = record_reading::read_string(v); break;
                                        case 4: c.base_url_override = record_reading::read_optional_string(v); break;
                                        case 5:
                                            if (v.is_null()) break;
                                            if (!v.is_number_unsigned()) record_reading::invalid_type(v, "u64");
                                            c.timeout_seconds = v.get<std::uint64_t>();
                                            break;
                                    }
                                });
    return c;
}

Json biglake_table_body(const lakehouse::LakehouseTableSpec& spec) {
    Json columns = Json::array();
    for (const auto& c : spec.columns)
        columns.push_back({{"name", c.name},
                           {"type", c.data_type},
                           {"mode", c.nullable ? "NULLABLE" : "REQUIRED"},
                           {"description", c.comment.value_or("")}});
    Json schema = {{"columns", std::move(columns)}};
    if (spec.format == LakehouseTableFormat::Iceberg)
        return {{"type", "ICEBERG"},
                {"icebergOptions", {{"metadataLocation", spec.metadata_pointer}}},
                {"schema", std::move(schema)}};
    const bool delta = spec.format == LakehouseTableFormat::Delta;
    Json parameters = Json::object();
    for (const auto& [key, value] : spec.parameters) parameters[key] = value;
    if (delta) {
        parameters["spark.sql.sources.provider"] = "delta";
        parameters["delta_log_path"] = spec.metadata_pointer;
    }
    Json descriptor = {
        {"locationUri", spec.storage_uri},
        {"inputFormat", delta ? "org.apache.hadoop.hive.ql.io.SymlinkTextInputFormat"
                              : "org.apache.hadoop.hive.ql.io.parquet.MapredParquetInputFormat"},
        {"outputFormat", delta ? "org.apache.hadoop.hive.ql.io.HiveIgnoreKeyTextOutputFormat"
                               : "org.apache.hadoop.hive.ql.io.parquet.MapredParquetOutputFormat"},
        {"serdeInfo",
         {{"serializationLib", delta ? "org.apache.hadoop.hive.serde2.lazy.LazySimpleSerDe"
                                     : "org.apache.hadoop.hive.ql.io.parquet.serde.ParquetHiveSerDe"}}}};
    return {{"type", "HIVE"},
            {"hiveOptions",
             {{"tableType", "EXTERNAL_TABLE"}, {"storageDescriptor", std::move(descriptor)}, {"parameters", parameters}}},
            {"schema", std::move(schema)}};
}

lakehouse::LakehouseTableRef biglake_value_to_ref(const lakehouse::LakehouseTableId& id, const Json& value) {
    lakehouse::LakehouseTableRef ref;
    ref.id = id;
    ref.format = LakehouseTableFormat::Parquet;
    const Json* type = member(value, "type");
    const Json* hive = member(value, "hiveOptions");
    if (type && type->is_string() && type->get<std::string>() == "ICEBERG") {
        ref.format = LakehouseTableFormat::Iceberg;
        if (const Json* iceberg = member(value, "icebergOptions"))
            ref.metadata_pointer = member_text(*iceberg, "metadataLocation");
        if (auto cut = ref.metadata_pointer.rfind("/metadata/"); cut != std::string::npos)
            ref.storage_uri = ref.metadata_pointer.substr(0, cut);
    } else if (hive) {
        if (const Json* descriptor = member(*hive, "storageDescriptor"))
            ref.storage_uri = member_text(*descriptor, "locationUri");
        if (const Json* parameters = member(*hive, "parameters"); parameters && parameters->is_object())
            for (auto it = parameters->begin(); it != parameters->end(); ++it)
                if (it->is_string()) ref.parameters[it.key()] = it->get<std::string>();
        if (auto it = ref.parameters.find("spark.sql.sources.provider");
            it != ref.parameters.end() && ascii_lower(it->second) == "delta")
            ref.format = LakehouseTableFormat::Delta;
        auto log = ref.parameters.find("delta_log_path");
        ref.metadata_pointer = log != ref.parameters.end() ? log->second : ref.storage_uri;
    }
    if (const Json* schema = member(value, "schema"))
        if (const Json* columns = member(*schema, "columns"); columns && columns->is_array())
            for (const Json& c : *columns) {
                const Json* name = member(c, "name");
                if (!name || !name->is_string()) continue;
                lakehouse::LakehouseColumn column;
                column.name = name->get<std::string>();
                const Json* t = member(c, "type");
                column.data_type = t && t->is_string() ? t->get<std::string>() : "STRING";
                if (const std::string d = member_text(c, "description"); !d.empty()) column.comment = d;
                const Json* mode = member(c, "mode");
                column.nullable = !mode || !mode->is_string() || ascii_upper(mode->get<std::string>()) == "NULLABLE";
                ref.columns.push_back(std::move(column));
            }
    if (const Json* etag = member(value, "etag")) {
        if (etag->is_string()) ref.version_token = etag->get<std::string>();
    } else if (const Json* updated = member(value, "updateTime"); updated && updated->is_string()) {
        ref.version_token = updated->get<std::string>();
    }
    return ref;
}

std::unique_ptr<BigLakeLakehouseCatalog> BigLakeLakehouseCatalog::from_config(const BigLakeCatalogConfig& config) {
    const std::pair<const char*, const std::string*> required[] = {{"project_id", &config.project_id},
                                                                   {"location", &config.location},
                                                                   {"catalog_id", &config.catalog_id},
                                                                   {"access_token", &config.access_token}};
    for (const auto& [key, value] : required)
        if (text::trim(*value).empty())
            throw LakehouseCatalogError(Kind::InvalidSpec, std::string(key) + " must be non-empty");
    std::string base = config.base_url_override.value_or(kPublicEndpoint);
    while (!base.empty() && base.back() == '/') base.pop_back();
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(config.timeout_seconds.value_or(30)));
    return std::unique_ptr<BigLakeLakehouseCatalog>(
        new BigLakeLakehouseCatalog(config, std::move(base), CatalogRest{"BigLake", config.access_token, timeout}));
}

std::string BigLakeLakehouseCatalog::database_url(const std::string& database) const {
    return base_url_ + "/projects/" + config_.project_id + "/locations/" + config_.location + "/catalogs/" +
           config_.catalog_id + "/databases/" + encode_name(database);
}

std::string BigLakeLakehouseCatalog::table_url(const lakehouse::LakehouseTableId& id) const {
    return database_url(id.database) + "/tables/" + encode_name(id.table);
}

lakehouse::LakehouseTableRef BigLakeLakehouseCatalog::register_table(const lakehouse::LakehouseTableSpec& spec) {
    if (spec.id.database.empty() || spec.id.table.empty())
        throw LakehouseCatalogError(Kind::InvalidSpec, "BigLake tables require database and table names");
    if (spec.metadata_pointer.empty())
        throw LakehouseCatalogError(Kind::InvalidSpec, "metadata_pointer must be non-empty");
    const std::string body = biglake_table_body(spec).dump();
    const bool exists = rest_.try_get(table_url(spec.id)).has_value();
    const std::string method = exists ? "PATCH" : "POST";
    const std::string url = exists ? table_url(spec.id) + "?updateMask=*"
                                   : database_url(spec.id.database) + "/tables?tableId=" + encode_name(spec.id.table);
    return biglake_value_to_ref(spec.id, rest_.decode_write(rest_.send(method, url, body), method));
}

lakehouse::LakehouseTableRef BigLakeLakehouseCatalog::get_table(const lakehouse::LakehouseTableId& id) {
    auto value = rest_.try_get(table_url(id));
    if (!value) throw LakehouseCatalogError(Kind::NotFound, id.render_dotted());
    return biglake_value_to_ref(id, *value);
}

void BigLakeLakehouseCatalog::delete_table(const lakehouse::LakehouseTableId& id) {
    rest_.check_delete(rest_.send("DELETE", table_url(id)));
}

}  // namespace varnoth::lakehouse_catalogs
