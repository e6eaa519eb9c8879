#include "lakehouse_catalogs/glue_browsing.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/json_optional.hpp"
#include "lakehouse_catalogs/catalog_rest.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace varnoth::lakehouse_catalogs {
namespace {

const Json* object_member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

const Json& array_member(const Json& object, const char* key) {
    static const Json empty = Json::array();
    if (!object.is_object()) return empty;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

GlueTableSummary summary_of(const Json& table, const std::string& database) {
    GlueTableSummary summary;
    summary.name = text_member(table, "Name").value_or("");
    summary.database = database;
    summary.table_type = text_member(table, "TableType");
    const Json* descriptor = object_member(table, "StorageDescriptor");
    std::optional<std::string> library;
    if (descriptor) {
        summary.location = text_member(*descriptor, "Location");
        if (const Json* serde = object_member(*descriptor, "SerdeInfo"))
            library = text_member(*serde, "SerializationLibrary");
    }
    summary.format = detect_format(glue_table_parameters(table), library);
    const auto updated = table.is_object() ? table.find("UpdateTime") : table.end();
    if (updated != table.end() && updated->is_number()) summary.updated_at_ms = glue_time_to_ms(updated->get<double>());
    return summary;
}

std::vector<GlueColumn> columns_of(const Json& list) {
    std::vector<GlueColumn> columns;
    for (const Json& column : list)
        columns.push_back({text_member(column, "Name").value_or(""), text_member(column, "Type").value_or("unknown"),
                           text_member(column, "Comment")});
    return columns;
}

// One Glue request's own time-out; a page of a listing gets no more than the listing has left.
constexpr std::chrono::seconds kCallTimeout{30};

Json call_or_fail(const GlueClient& client, const std::string& operation, Json input,
                  std::chrono::milliseconds timeout = kCallTimeout) {
    try {
        return client.call(operation, std::move(input), timeout);
    } catch (const http::HttpError& e) {
        // The HTTPS client could not be made ready (TLS set-up): no request reached Glue.
        if (e.kind() == http::HttpError::Kind::Setup) throw Error(std::string("http client: ") + e.what());
        throw Error(std::string("glue_auth_or_api: ") + e.what());
    } catch (const std::exception& e) {
        throw Error(std::string("glue_auth_or_api: ") + e.what());
    }
}

// Pages of 100 until Glue gives no (or an empty) NextToken, within `limits`.
void for_each_page(const GlueClient& client, const std::string& operation, const Json& input, const char* list_key,
                   const FollowLimits& limits, const std::function<void(const Json&)>& take) {
    PeerFollow follow("glue_auth_or_api: " + operation + " listing", limits, "entries");
    std::optional<std::string> token;
    do {
        Json request = input;
        request["MaxResults"] = 100;
        if (token) request["NextToken"] = *token;
        const Json page = follow.request(
            kCallTimeout, [&](auto timeout) { return call_or_fail(client, operation, std::move(request), timeout); });
        for (const Json& entry : array_member(page, list_key)) {
            follow.took(0, 1);
            take(entry);
        }
        token = text_member(page, "NextToken");
    } while (token && !token->empty());
}

}  // namespace

std::optional<std::map<std::string, std::string>> glue_table_parameters(const Json& table) {
    const Json* parameters = object_member(table, "Parameters");
    if (!parameters) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : parameters->items())
        if (value.is_string()) out[key] = value.get<std::string>();
    return out;
}

Json GlueDatabase::to_json() const {
    return {{"name", name}, {"description", or_null(description)}, {"location_uri", or_null(location_uri)}};
}

Json GlueTableSummary::to_json() const {
    return {{"name", name},
            {"database", database},
            {"table_type", or_null(table_type)},
            {"location", or_null(location)},
            {"format", or_null(format)},
            {"updated_at_ms", or_null(updated_at_ms)}};
}

Json GlueColumn::to_json() const {
    return {{"name", name}, {"data_type", data_type}, {"comment", or_null(comment)}};
}

Json GlueTableDetail::to_json() const {
    Json cols = Json::array(), keys = Json::array(), params = Json::object();
    for (const auto& c : columns) cols.push_back(c.to_json());
    for (const auto& k : partition_keys) keys.push_back(k.to_json());
    for (const auto& [key, value] : parameters) params[key] = value;
    return {{"summary", summary.to_json()}, {"columns", cols}, {"partition_keys", keys}, {"parameters", params}};
}

std::optional<std::string> detect_format(const std::optional<std::map<std::string, std::string>>& parameters,
                                         const std::optional<std::string>& serialization_library) {
    if (parameters && !parameters->empty()) {
        const auto type = parameters->find("table_type");
        if (type != parameters->end() && ascii_lower(type->second) == "iceberg") return "ICEBERG";
        const auto provider = parameters->find("spark.sql.sources.provider");
        if (provider != parameters->end() && ascii_lower(provider->second) == "delta") return "DELTA";
    }
    if (serialization_library) {
        const std::string library = ascii_lower(*serialization_library);
        for (const char* name : {"parquet", "orc", "avro", "json"})
            if (library.find(name) != std::string::npos) return ascii_upper(name);
    }
    return std::nullopt;
}

int64_t glue_time_to_ms(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    if (std::isnan(ms)) return 0;
    if (ms >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (ms <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ms);
}

std::vector<GlueDatabase> list_glue_databases(const GlueCatalogConfig& config, const FollowLimits& limits) {
    const GlueClient client = GlueClient::build(config);
    std::vector<GlueDatabase> databases;
    for_each_page(client, "GetDatabases", Json::object(), "DatabaseList", limits, [&](const Json& db) {
        databases.push_back(
            {text_member(db, "Name").value_or(""), text_member(db, "Description"), text_member(db, "LocationUri")});
    });
    return databases;
}

std::vector<GlueTableSummary> list_glue_tables(const GlueCatalogConfig& config, const std::string& database,
                                               const FollowLimits& limits) {
    const GlueClient client = GlueClient::build(config);
    std::vector<GlueTableSummary> tables;
    for_each_page(client, "GetTables", {{"DatabaseName", database}}, "TableList", limits,
                  [&](const Json& table) { tables.push_back(summary_of(table, database)); });
    return tables;
}

GlueTableDetail describe_glue_table(const GlueCatalogConfig& config, const std::string& database,
                                    const std::string& table) {
    const GlueClient client = GlueClient::build(config);
    const Json answer = call_or_fail(client, "GetTable", {{"DatabaseName", database}, {"Name", table}});
    const Json* found = object_member(answer, "Table");
    if (!found) throw Error("glue_not_found: table " + database + "." + table + " missing from response");
    GlueTableDetail detail;
    detail.summary = summary_of(*found, database);
    if (const Json* descriptor = object_member(*found, "StorageDescriptor"))
        detail.columns = columns_of(array_member(*descriptor, "Columns"));
    detail.partition_keys = columns_of(array_member(*found, "PartitionKeys"));
    detail.parameters = glue_table_parameters(*found).value_or(std::map<std::string, std::string>{});
    return detail;
}

}  // namespace varnoth::lakehouse_catalogs
