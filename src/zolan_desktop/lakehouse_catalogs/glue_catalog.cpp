#include "lakehouse_catalogs/glue_catalog.hpp"

#include "lakehouse_catalogs/catalog_rest.hpp"
#include "lakehouse_catalogs/glue_browsing.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>

namespace varnoth::lakehouse_catalogs {
namespace {

using lakehouse::LakehouseCatalogError;
using lakehouse::LakehouseTableFormat;
using Kind = lakehouse::LakehouseCatalogErrorKind;
using run_target::AwsServiceError;

constexpr const char* kParquetInput = "org.apache.hadoop.hive.ql.io.parquet.MapredParquetInputFormat";
constexpr const char* kParquetOutput = "org.apache.hadoop.hive.ql.io.parquet.MapredParquetOutputFormat";
constexpr const char* kParquetSerde = "org.apache.hadoop.hive.ql.io.parquet.serde.ParquetHiveSerDe";

bool listed(const std::string& type, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return type == name; });
}

// The exception names each operation documents; other names are unrecognized answers.
bool recognized(const std::string& operation, const std::string& type) {
    if (operation == "GetTable")
        return listed(type, {"EntityNotFoundException", "GlueEncryptionException", "InternalServiceException",
                             "InvalidInputException", "OperationTimeoutException"});
    if (operation == "CreateTable")
        return listed(type, {"AlreadyExistsException", "EntityNotFoundException", "GlueEncryptionException",
                             "InternalServiceException", "InvalidInputException", "OperationTimeoutException",
                             "ResourceNumberLimitExceededException"});
    if (operation == "UpdateTable")
        return listed(type, {"ConcurrentModificationException", "EntityNotFoundException", "InternalServiceException",
                             "InvalidInputException", "OperationTimeoutException",
                             "ResourceNumberLimitExceededException"});
    return listed(type, {"EntityNotFoundException", "InternalServiceException", "InvalidInputException",
                         "OperationTimeoutException"});
}

[[noreturn]] void raise(Kind kind, const std::string& message) { throw LakehouseCatalogError(kind, message); }

// Runs one Glue operation; failures become the catalog's errors for that operation.
Json glue_call(const GlueClient& client, const std::string& operation, Json input) {
    const std::string context = "Glue " + operation + ": ";
    try {
        return client.call(operation, std::move(input));
    } catch (const AwsServiceError& e) {
        const std::string& type = e.type();
        if (!recognized(operation, type) || type == "ValidationException") {
            // An answer Glue does not document for a probe most often means refused credentials.
            raise(operation == "GetTable" && type != "ValidationException" ? Kind::Auth : Kind::Backend,
                  context + e.what());
        }
        if (type == "EntityNotFoundException") {
            if (operation == "GetTable" || operation == "DeleteTable") raise(Kind::NotFound, e.service_message());
            if (operation == "UpdateTable") raise(Kind::NotFound, context + e.service_message());
        }
        if (type == "AlreadyExistsException") raise(Kind::Conflict, "table already exists: " + e.service_message());
        raise(Kind::Backend, context + e.what());
    } catch (const std::exception& e) {
        raise(Kind::Backend, context + e.what());
    }
}

Json table_key(const lakehouse::LakehouseTableId& id) { return {{"DatabaseName", id.database}, {"Name", id.table}}; }

}  // namespace

Json glue_table_input(const lakehouse::LakehouseTableSpec& spec) {
    Json parameters = Json::object();
    for (const auto& [key, value] : spec.parameters) parameters[key] = value;
    Json columns = Json::array();
    for (const auto& column : spec.columns) {
        Json c = {{"Name", column.name}, {"Type", column.data_type}};
        if (column.comment) c["Comment"] = *column.comment;
        columns.push_back(std::move(c));
    }
    std::string input = kParquetInput, output = kParquetOutput, serde = kParquetSerde;
    if (spec.format == LakehouseTableFormat::Iceberg) {
        parameters["table_type"] = "ICEBERG";
        parameters["metadata_location"] = spec.metadata_pointer;
    } else if (spec.format == LakehouseTableFormat::Delta) {
        parameters["spark.sql.sources.provider"] = "delta";
        parameters["path"] = spec.metadata_pointer;
        input = "org.apache.hadoop.hive.ql.io.SymlinkTextInputFormat";
        output = "org.apache.hadoop.hive.ql.io.HiveIgnoreKeyTextOutputFormat";
        serde = "org.apache.hadoop.hive.serde2.lazy.LazySimpleSerDe";
    }
    return {{"Name", spec.id.table},
            {"TableType", "EXTERNAL_TABLE"},
            {"Parameters", std::move(parameters)},
            {"StorageDescriptor",
             {{"Location", spec.storage_uri},
              {"Columns", std::move(columns)},
              {"InputFormat", input},
              {"OutputFormat", output},
              {"SerdeInfo", {{"SerializationLibrary", serde}}}}}};
}

lakehouse::LakehouseTableRef glue_table_to_ref(const lakehouse::LakehouseTableId& id, const Json& table) {
    lakehouse::LakehouseTableRef ref;
    ref.id = id;
    const auto parameters = glue_table_parameters(table);
    if (parameters) ref.parameters = *parameters;
    auto parameter = [&](const char* key) {
        const auto it = ref.parameters.find(key);
        return it == ref.parameters.end() ? std::optional<std::string>() : std::optional(it->second);
    };
    // The browsing rule, without a serde to fall back on: what names neither format is Parquet.
    const auto format = detect_format(parameters, std::nullopt);
    if (format == "ICEBERG") ref.format = LakehouseTableFormat::Iceberg;
    else if (format == "DELTA") ref.format = LakehouseTableFormat::Delta;
    else ref.format = LakehouseTableFormat::Parquet;
    ref.metadata_pointer = parameter("metadata_location").value_or(parameter("path").value_or(""));
    const auto descriptor = table.find("StorageDescriptor");
    if (descriptor != table.end() && descriptor->is_object()) {
        ref.storage_uri = text_member(*descriptor, "Location").value_or("");
        const auto columns = descriptor->find("Columns");
        if (columns != descriptor->end() && columns->is_array())
            for (const Json& column : *columns) {
                lakehouse::LakehouseColumn c;
                c.name = text_member(column, "Name").value_or("");
                c.data_type = text_member(column, "Type").value_or("string");
                c.comment = text_member(column, "Comment");
                ref.columns.push_back(std::move(c));
            }
    }
    return ref;
}

std::unique_ptr<GlueLakehouseCatalog> GlueLakehouseCatalog::from_config(const GlueCatalogConfig& config) {
    try {
        return std::unique_ptr<GlueLakehouseCatalog>(new GlueLakehouseCatalog(GlueClient::build(config)));
    } catch (const InvalidInput& e) {
        raise(Kind::InvalidSpec, e.what());
    }
}

lakehouse::LakehouseTableRef GlueLakehouseCatalog::register_table(const lakehouse::LakehouseTableSpec& spec) {
    if (spec.id.database.empty() || spec.id.table.empty()) raise(Kind::InvalidSpec, "database and table must be non-empty");
    if (spec.metadata_pointer.empty()) raise(Kind::InvalidSpec, "metadata_pointer must be non-empty");
    const Json input = glue_table_input(spec);
    bool exists = true;
    try {
        glue_call(client_, "GetTable", table_key(spec.id));
    } catch (const LakehouseCatalogError& e) {
        if (e.kind() != Kind::NotFound) throw;
        exists = false;
    }
    if (exists)
        glue_call(client_, "UpdateTable", {{"DatabaseName", spec.id.database}, {"TableInput", input}, {"SkipArchive", true}});
    else
        glue_call(client_, "CreateTable", {{"DatabaseName", spec.id.database}, {"TableInput", input}});
    try {
        return get_table(spec.id);
    } catch (const LakehouseCatalogError& e) {
        // The write went through; say so, or a caller may write again or think nothing happened.
        raise(e.kind(), "table " + spec.id.render_dotted() + " was written, but reading it back failed: " + e.message());
    }
}

lakehouse::LakehouseTableRef GlueLakehouseCatalog::get_table(const lakehouse::LakehouseTableId& id) {
    const Json answer = glue_call(client_, "GetTable", table_key(id));
    const auto table = answer.find("Table");
    if (table == answer.end() || !table->is_object()) raise(Kind::NotFound, "Glue returned no table for " + id.render_dotted());
    return glue_table_to_ref(id, *table);
}

void GlueLakehouseCatalog::delete_table(const lakehouse::LakehouseTableId& id) {
    glue_call(client_, "DeleteTable", table_key(id));
}

}  // namespace varnoth::lakehouse_catalogs
