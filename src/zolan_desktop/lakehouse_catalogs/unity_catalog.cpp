/*
 * Translates table specs into Unity request bodies and Unity replies back into table refs, and
 * runs the catalog operations through CatalogRest. from_config checks the settings and fixes the
 * base URL, token and timeout that later requests use. Registering first probes for the table,
 * then sends the body from unity_table_body as a PATCH or a POST. Registering and reading both end
 * in unity_value_to_ref, which keeps the caller's id and fills gaps in the reply with defaults.
 * The probe, the update and the delete build their address in table_url, so they name the same
 * resource.
 */
#include "lakehouse_catalogs/unity_catalog.hpp"

#include "lakehouse_catalogs/catalog_rest.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse_catalogs {

namespace {

using lakehouse::LakehouseCatalogError;
using lakehouse::LakehouseTableFormat;
using Kind = lakehouse::LakehouseCatalogErrorKind;

bool type_has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The switch has no default, so a new enumerator can draw a compiler warning here; the return
// after it covers a value that matches no case.
std::string_view unity_format(LakehouseTableFormat format) {
    switch (format) {
        case LakehouseTableFormat::Iceberg: return "ICEBERG";
        case LakehouseTableFormat::Delta: return "DELTA";
        case LakehouseTableFormat::Parquet: return "PARQUET";
    }
    return "PARQUET";
}

}  // namespace

UnityCatalogConfig UnityCatalogConfig::from_json_text(std::string_view text) {
    // The position of a name in this list is the index the callback below receives, so reordering
    // the names means changing the index tests too.
    static const record_reading::RecordShape shape{
        "UnityCatalogConfig", {"workspace_url", "pat", "timeout_seconds"}, {true, true, false}};
    UnityCatalogConfig config;
    record_reading::read_record(record_reading::parse_marking_repeated_keys(text), shape,
                                [&](std::size_t i, const Json& v) {
                                    if (i == 0) config.workspace_url = record_reading::read_string(v);
                                    if (i == 1) config.pat = record_reading::read_string(v);
                                    // An explicit null leaves timeout_seconds unset, just as an
                                    // absent key does, and from_config then applies its default.
                                    if (i == 2 && !v.is_null()) {
                                        // The JSON parser marks only non-negative integers as
                                        // unsigned, so 30 passes while -5, 30.0 and "30" are type
                                        // errors.
                                        if (!v.is_number_unsigned()) record_reading::invalid_type(v, "u64");
                                        config.timeout_seconds = v.get<std::uint64_t>();
                                    }
                                });
    return config;
}

// Matches by substring on the lowercased text, and the first hit wins, so the order of the tests
// matters. "BIGINT" and "smallint" both hold "int" and give LONG, "decimal(10,2)" gives DECIMAL
// whatever its precision, and text that matches nothing, such as "varchar", becomes STRING.
std::string map_type_to_unity(std::string_view type_text) {
    const std::string t = ascii_lower(type_text);
    if (type_has(t, "int")) return "LONG";
    if (type_has(t, "decimal") || type_has(t, "numeric")) return "DECIMAL";
    if (type_has(t, "float")) return "FLOAT";
    if (type_has(t, "double") || type_has(t, "real")) return "DOUBLE";
    if (type_has(t, "bool")) return "BOOLEAN";
    if (type_has(t, "timestamp")) return "TIMESTAMP";
    // Compared whole, not by substring: "datetime" also contains "date" and would otherwise end
    // here as DATE instead of reaching the next test.
    if (t == "date") return "DATE";
    if (t == "datetime") return "TIMESTAMP";
    if (type_has(t, "binary") || type_has(t, "blob")) return "BINARY";
    return "STRING";
}

// Encodes the pieces separately and puts the dots back, so "main.my table.t" becomes
// "main.my%20table.t". Empty pieces keep their dots: "a..b" stays "a..b".
std::string unity_url_encode(std::string_view dotted_name) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = dotted_name.find('.', start);
        // For the last piece the length passed is npos, which substr takes as the rest of the
        // text. A trailing dot leaves start equal to the size, which substr accepts and answers
        // with an empty piece.
        out += encode_name(dotted_name.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

Json unity_table_body(const lakehouse::LakehouseTableSpec& spec) {
    Json columns = Json::array();
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        const auto& c = spec.columns[i];
        // Sent as a string holding JSON, not as a nested object, hence the dump() below. It
        // carries the column's own type text, while type_name carries the mapped Unity type.
        const Json type_json = {
            {"name", c.name}, {"type", c.data_type}, {"nullable", c.nullable}, {"metadata", Json::object()}};
        columns.push_back({{"name", c.name},
                           {"type_text", c.data_type},
                           {"type_name", map_type_to_unity(c.data_type)},
                           {"type_json", type_json.dump()},
                           {"position", i},
                           {"nullable", c.nullable},
                           {"comment", c.comment.value_or("")}});
    }
    Json properties = Json::object();
    for (const auto& [key, value] : spec.parameters) properties[key] = value;
    // Set after the loop, so the spec's metadata_pointer replaces a parameter that happens to be
    // called metadata_location. unity_value_to_ref reads the pointer back from this same key.
    properties["metadata_location"] = spec.metadata_pointer;
    return {{"name", spec.id.table},
            {"catalog_name", spec.id.catalog},
            {"schema_name", spec.id.database},
            {"table_type", "EXTERNAL"},
            {"data_source_format", unity_format(spec.format)},
            {"storage_location", spec.storage_uri},
            {"columns", std::move(columns)},
            {"properties", std::move(properties)}};
}

// Reads the reply leniently: a field that is absent or of the wrong type leaves its default
// instead of throwing. A value that is not an object yields a ref with just the id and the Parquet
// format.
lakehouse::LakehouseTableRef unity_value_to_ref(const lakehouse::LakehouseTableId& id, const Json& value) {
    lakehouse::LakehouseTableRef ref;
    ref.id = id;
    ref.format = LakehouseTableFormat::Parquet;
    if (!value.is_object()) return ref;
    if (auto it = value.find("data_source_format"); it != value.end() && it->is_string()) {
        // Uppercased first, so "delta" and "DELTA" are the same. Any other format name leaves the
        // Parquet default.
        const std::string f = ascii_upper(it->get<std::string>());
        if (f == "DELTA") ref.format = LakehouseTableFormat::Delta;
        if (f == "ICEBERG") ref.format = LakehouseTableFormat::Iceberg;
    }
    if (auto it = value.find("storage_location"); it != value.end() && it->is_string())
        ref.storage_uri = it->get<std::string>();
    // Only string values are copied, and the check comes before get<std::string>(), which throws
    // on other types.
    if (auto it = value.find("properties"); it != value.end() && it->is_object())
        for (auto p = it->begin(); p != it->end(); ++p)
            if (p->is_string()) ref.parameters[p.key()] = p->get<std::string>();
    // The pointer is copied, not moved, so metadata_location also stays among the parameters.
    if (auto it = ref.parameters.find("metadata_location"); it != ref.parameters.end())
        ref.metadata_pointer = it->second;
    if (auto it = value.find("columns"); it != value.end() && it->is_array())
        for (const Json& c : *it) {
            // A column without a usable name is dropped and the rest are still read, so the ref
            // can hold fewer columns than the reply.
            if (!c.is_object() || !c.contains("name") || !c["name"].is_string()) continue;
            lakehouse::LakehouseColumn column;
            column.name = c["name"].get<std::string>();
            column.data_type = c.contains("type_text") && c["type_text"].is_string() ? c["type_text"].get<std::string>()
                                                                                    : "string";
            // An empty comment is read as no comment. This mirrors unity_table_body, which writes
            // an absent comment as "".
            if (c.contains("comment") && c["comment"].is_string() && !c["comment"].get<std::string>().empty())
                column.comment = c["comment"].get<std::string>();
            column.nullable = c.contains("nullable") && c["nullable"].is_boolean() ? c["nullable"].get<bool>() : true;
            ref.columns.push_back(std::move(column));
        }
    // The etag is consulted only when the reply has no updated_at key.
    if (auto it = value.find("updated_at"); it != value.end()) {
        if (it->is_string()) ref.version_token = it->get<std::string>();
    } else if (auto etag = value.find("etag"); etag != value.end() && etag->is_string()) {
        ref.version_token = etag->get<std::string>();
    }
    return ref;
}

// Trimming serves the blank check alone; the values are stored as given, apart from trailing
// slashes. Those are removed from the URL because the paths appended later start with one.
std::unique_ptr<UnityLakehouseCatalog> UnityLakehouseCatalog::from_config(const UnityCatalogConfig& config) {
    if (text::trim(config.workspace_url).empty())
        throw LakehouseCatalogError(Kind::InvalidSpec, "workspace_url must be non-empty");
    if (text::trim(config.pat).empty()) throw LakehouseCatalogError(Kind::InvalidSpec, "pat must be non-empty");
    std::string base = config.workspace_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const auto timeout = std::chrono::seconds(config.timeout_seconds.value_or(30));
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<UnityLakehouseCatalog>(new UnityLakehouseCatalog(
        std::move(base), CatalogRest{"Unity", config.pat, std::chrono::duration_cast<std::chrono::milliseconds>(timeout)}));
}


std::string UnityLakehouseCatalog::table_url(const lakehouse::LakehouseTableId& id) const {
    return base_url_ + "/api/2.1/unity-catalog/tables/" + unity_url_encode(id.render_dotted());
}

std::optional<Json> UnityLakehouseCatalog::try_get(const lakehouse::LakehouseTableId& id) const {
    return rest_.try_get(table_url(id));
}

// The spec is checked before any request goes out. The probe then picks the write: an existing
// table is patched at its own URL, an unknown one is posted to the collection URL. The returned
// ref is built from the reply to that write, not from the spec.
lakehouse::LakehouseTableRef UnityLakehouseCatalog::register_table(const lakehouse::LakehouseTableSpec& spec) {
    if (spec.id.catalog.empty() || spec.id.database.empty() || spec.id.table.empty())
        throw LakehouseCatalogError(Kind::InvalidSpec,
                                    "Unity tables require catalog, database (schema), and table names");
    if (spec.metadata_pointer.empty())
        throw LakehouseCatalogError(Kind::InvalidSpec, "metadata_pointer must be non-empty");
    const std::string body = unity_table_body(spec).dump();
    const bool exists = try_get(spec.id).has_value();
    const std::string method = exists ? "PATCH" : "POST";
    const std::string url = exists ? table_url(spec.id) : base_url_ + "/api/2.1/unity-catalog/tables";
    return unity_value_to_ref(spec.id, rest_.decode_write(rest_.send(method, url, body), method));
}

// An empty result from try_get becomes a NotFound error carrying the dotted name, so a returned
// ref always stems from a reply.
lakehouse::LakehouseTableRef UnityLakehouseCatalog::get_table(const lakehouse::LakehouseTableId& id) {
    auto value = try_get(id);
    if (!value) throw LakehouseCatalogError(Kind::NotFound, id.render_dotted());
    return unity_value_to_ref(id, *value);
}

// Sends the DELETE without probing first; check_delete alone judges the response.
void UnityLakehouseCatalog::delete_table(const lakehouse::LakehouseTableId& id) {
    rest_.check_delete(rest_.send("DELETE", table_url(id)));
}

}  // namespace varnoth::lakehouse_catalogs
