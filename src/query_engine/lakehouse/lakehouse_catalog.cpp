/*
 * Converts the records of a table catalog to and from JSON and gives names to formats and error
 * kinds. Reading goes through read_record, which calls back with a field's index in a RecordShape;
 * the callbacks assign members by that index. The nested readers for ids, columns and parameters
 * are called from the table spec's callback, and a table ref is only written here. Writing adds
 * keys in field order, with table_json shared between the spec and the ref.
 */
#include "query_engine/lakehouse/lakehouse_catalog.hpp"

#include "common/ascii_case.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse {
namespace {

using namespace record_reading;

// In these shapes the flags stand in the order of the names and say whether a field is required.
// The position of a name is the index that the from_json callbacks switch on, so reordering a list
// means changing its callback too.
const RecordShape kIdShape{"LakehouseTableId", {"catalog", "database", "table"}, {true, true, true}};
const RecordShape kColumnShape{"LakehouseColumn", {"name", "data_type", "comment", "nullable"},
                               {true, true, false, false}};
const RecordShape kSpecShape{"LakehouseTableSpec",
                             {"id", "format", "storage_uri", "metadata_pointer", "columns", "parameters"},
                             {true, true, true, true, true, false}};

// The format whose name is exactly `text`.
std::optional<LakehouseTableFormat> format_named(std::string_view text) {
    // Matches against format_name, so reading and writing share one spelling. A new format has to
    // be added to this list as well as to format_name, or its name is not recognised.
    for (auto format : {LakehouseTableFormat::Iceberg, LakehouseTableFormat::Delta, LakehouseTableFormat::Parquet})
        if (text == format_name(format)) return format;
    return std::nullopt;
}

LakehouseTableFormat read_format(const Json& v) {
    if (!v.is_string()) invalid_type(v, "variant identifier");
    const std::string text = v.get<std::string>();
    // Exact match, unlike parse_table_format: "Iceberg" in a record is an unknown variant.
    if (auto format = format_named(text)) return *format;
    throw InvalidInput("unknown variant `" + text + "`, expected one of `iceberg`, `delta`, `parquet`");
}

std::map<std::string, std::string> read_parameters(const Json& v) {
    if (!v.is_object()) invalid_type(v, "a map");
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : v.items()) {
        // The marks come from parse_marking_repeated_keys. They are not parameters, so copying
        // them would add entries the text never had.
        if (is_repeat_mark(key)) continue;  // a repeated key keeps its last value
        out[key] = read_string(value);
    }
    return out;
}

Json columns_json(const std::vector<LakehouseColumn>& columns) {
    // Starts as an explicit array so that a table without columns is written as [] and not as
    // null.
    Json list = Json::array();
    for (const auto& column : columns) list.push_back(column.to_json());
    return list;
}

Json parameters_json(const std::map<std::string, std::string>& parameters) {
    // Starts as an explicit object so that an empty map is written as {} and not as null.
    Json object = Json::object();
    for (const auto& [key, value] : parameters) object[key] = value;
    return object;
}

// The fields a table spec and a table ref share, in field order.
template <class Table>
Json table_json(const Table& table) {
    // Insertion order is the field order the header promises, so keep these lines in the order of
    // the members. Works on any type with these six members.
    Json j = Json::object();
    j["id"] = table.id.to_json();
    j["format"] = format_name(table.format);
    j["storage_uri"] = table.storage_uri;
    j["metadata_pointer"] = table.metadata_pointer;
    j["columns"] = columns_json(table.columns);
    j["parameters"] = parameters_json(table.parameters);
    return j;
}

}  // namespace

std::string LakehouseTableId::render_dotted() const {
    // The empty catalog is left out together with its dot: "db.t", not ".db.t". A dot inside a
    // part is kept as it is, so the result cannot always be split back.
    return catalog.empty() ? database + "." + table : catalog + "." + database + "." + table;
}

Json LakehouseTableId::to_json() const {
    Json j = Json::object();
    j["catalog"] = catalog;
    j["database"] = database;
    j["table"] = table;
    return j;
}

LakehouseTableId LakehouseTableId::from_json(const Json& value) {
    LakehouseTableId id;
    read_record(value, kIdShape, [&](size_t field, const Json& v) {
        (field == 0 ? id.catalog : field == 1 ? id.database : id.table) = read_string(v);
    });
    return id;
}

std::string_view format_name(LakehouseTableFormat format) {
    switch (format) {
        case LakehouseTableFormat::Iceberg: return "iceberg";
        case LakehouseTableFormat::Delta: return "delta";
        case LakehouseTableFormat::Parquet: return "parquet";
    }
    // Reached only by a value outside the enumerators.
    return "iceberg";
}

std::optional<LakehouseTableFormat> parse_table_format(std::string_view text) {
    // Lowercasing comes before the exact match, so "DELTA" gives Delta, while " delta" with its
    // space gives none.
    return format_named(text::ascii_lower(text));
}

Json LakehouseColumn::to_json() const {
    Json j = Json::object();
    j["name"] = name;
    j["data_type"] = data_type;
    // A missing comment leaves the key out instead of writing null; an empty comment is still
    // written.
    if (comment) j["comment"] = *comment;
    j["nullable"] = nullable;
    return j;
}

LakehouseColumn LakehouseColumn::from_json(const Json& value) {
    LakehouseColumn c;
    read_record(value, kColumnShape, [&](size_t field, const Json& v) {
        switch (field) {
            case 0: c.name = read_string(v); break;
            case 1: c.data_type = read_string(v); break;
            case 2: c.comment = read_optional_string(v); break;
            // Not called when the field is absent, which leaves the member's default of true.
            case 3: c.nullable = read_bool(v); break;
        }
    });
    return c;
}

Json LakehouseTableSpec::to_json() const {
    return table_json(*this);
}

LakehouseTableSpec LakehouseTableSpec::from_json(const Json& value) {
    LakehouseTableSpec spec;
    read_record(value, kSpecShape, [&](size_t field, const Json& v) {
        switch (field) {
            case 0: spec.id = LakehouseTableId::from_json(v); break;
            case 1: spec.format = read_format(v); break;
            case 2: spec.storage_uri = read_string(v); break;
            case 3: spec.metadata_pointer = read_string(v); break;
            case 4: spec.columns = read_list<LakehouseColumn>(v); break;
            case 5: spec.parameters = read_parameters(v); break;
        }
    });
    return spec;
}

LakehouseTableSpec LakehouseTableSpec::from_json_text(std::string_view text) {
    // The marks let the record reader see a field given twice, which a plain parse into a JSON
    // object would have merged before from_json ran.
    return from_json(parse_marking_repeated_keys(text));
}

Json LakehouseTableRef::to_json() const {
    Json j = table_json(*this);
    // Added after the shared fields, and left out when the catalog gave no token.
    if (version_token) j["version_token"] = *version_token;
    return j;
}

std::string_view error_kind_name(LakehouseCatalogErrorKind kind) {
    switch (kind) {
        case LakehouseCatalogErrorKind::Network: return "Network";
        case LakehouseCatalogErrorKind::Auth: return "Auth";
        case LakehouseCatalogErrorKind::NotFound: return "NotFound";
        case LakehouseCatalogErrorKind::Conflict: return "Conflict";
        case LakehouseCatalogErrorKind::InvalidSpec: return "InvalidSpec";
        case LakehouseCatalogErrorKind::Backend: return "Backend";
    }
    return "Backend";
}

LakehouseCatalogError::LakehouseCatalogError(LakehouseCatalogErrorKind kind, const std::string& message)
    : Error("lakehouse_catalog (" + std::string(error_kind_name(kind)) + "): " + message),
      kind_(kind),
      message_(message) {}

}  // namespace varnoth::lakehouse
