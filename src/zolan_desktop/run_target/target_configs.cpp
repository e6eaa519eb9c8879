/*
 * Each reader runs the same path: configured_document parses the text and refuses a target not
 * switched on, then small helpers copy members out of the JSON object into a plain record. The
 * helpers differ in what they do with a member that is absent, empty or not a string, and that
 * choice sets which documents a kind accepts. Required members are read in a fixed order, which
 * decides the one error a user sees when several are missing.
 */
#include "run_target/target_configs.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::run_target {

namespace {

// The document as an object when `configured` holds true; otherwise the kind's refusal.
Json configured_document(std::string_view config_json, const char* not_configured) {
    Json doc = parse_secret_json(config_json);
    // Only the JSON boolean true passes: the string "true" and the number 1 are refused like a
    // missing key. The contains() test runs before the lookup because operator[] on a non-const
    // object would insert the key.
    if (!doc.is_object() || !doc.contains("configured") || doc["configured"] != Json(true))
        throw InvalidInput(not_configured);
    return doc;
}

// Returns a pointer into `doc`, so it is valid only while the document lives unchanged. A member
// of another type, such as a number, gives null just as an absent one does.
const std::string* config_text(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// Absent, non-string and empty values share one error, the prefix followed by the key, as in
// "Dataproc config_json missing field region". A value of only spaces passes.
std::string required_non_empty(const Json& doc, const char* key, const std::string& missing_prefix) {
    const std::string* value = config_text(doc, key);
    if (!value || value->empty()) throw InvalidInput(missing_prefix + key);
    return *value;
}

// Unlike required_non_empty this accepts "", refusing only an absent or non-string member.
std::string required_any(const Json& doc, const char* key, const std::string& missing_prefix) {
    const std::string* value = config_text(doc, key);
    if (!value) throw InvalidInput(missing_prefix + key);
    return *value;
}

// An empty string counts as absent, so a field left blank does not reach callers as a value that
// was set.
std::optional<std::string> optional_non_empty(const Json& doc, const char* key) {
    const std::string* value = config_text(doc, key);
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

// The fallback serves only an absent or non-string member; a stored "" is returned as "".
std::string text_or(const Json& doc, const char* key, std::string fallback) {
    const std::string* value = config_text(doc, key);
    return value ? *value : std::move(fallback);
}

}  // namespace

Json parse_secret_json(std::string_view text) {
    return parse_json_text(text);
}

EmrServerlessTargetConfig parse_emr_serverless_config(std::string_view config_json) {
    Json doc = configured_document(
        config_json,
        "AWS EMR Serverless RunTarget is not configured (set configured:true and "
        "region/application_id/execution_role_arn/s3_staging_bucket in config_json)");
    const std::string missing = "EMR Serverless config_json missing field ";
    EmrServerlessTargetConfig c;
    // The order of these four lines is the order in which missing fields are reported.
    c.region = required_non_empty(doc, "region", missing);
    c.application_id = required_non_empty(doc, "application_id", missing);
    c.execution_role_arn = required_non_empty(doc, "execution_role_arn", missing);
    c.s3_staging_bucket = required_non_empty(doc, "s3_staging_bucket", missing);
    c.access_key_id = optional_non_empty(doc, "access_key_id");
    c.secret_access_key = optional_non_empty(doc, "secret_access_key");
    c.session_token = optional_non_empty(doc, "session_token");
    c.name = optional_non_empty(doc, "name");
    // Copied whatever its JSON type, with no check of its shape here.
    if (doc.contains("configuration_overrides")) c.configuration_overrides = doc["configuration_overrides"];
    return c;
}

DataprocTargetConfig parse_dataproc_config(std::string_view config_json) {
    Json doc = configured_document(config_json,
                                   "GCP Dataproc RunTarget is not configured (set configured:true and "
                                   "project_id/region/staging_bucket in config_json)");
    const std::string missing = "Dataproc config_json missing field ";
    DataprocTargetConfig c;
    c.project_id = required_non_empty(doc, "project_id", missing);
    c.region = required_non_empty(doc, "region", missing);
    c.staging_bucket = required_non_empty(doc, "staging_bucket", missing);
    // An empty result stands for no key in the document; this reader does not refuse it or check
    // the key's own JSON.
    c.service_account_key_json = text_or(doc, "service_account_key_json", "");
    // A document without the member gets "zolan", while a stored "" stays empty and replaces the
    // default of the record.
    c.batch_id_prefix = text_or(doc, "batch_id_prefix", "zolan");
    return c;
}

GlueTargetConfig parse_glue_config(std::string_view config_json) {
    Json doc = configured_document(
        config_json, "AWS Glue RunTarget is not configured (set configured:true and region/job_name in config_json)");
    const std::string missing = "Glue config_json missing string field ";
    GlueTargetConfig c;
    // An empty region or job name gets through this reader, since only presence and type are
    // checked for Glue.
    c.region = required_any(doc, "region", missing);
    c.job_name = required_any(doc, "job_name", missing);
    auto args = doc.find("arguments");
    // Arguments that are not strings are skipped without an error: {"--a": "1", "--b": 2} keeps
    // only "--a". An `arguments` member that is not an object leaves the map empty.
    if (args != doc.end() && args->is_object())
        for (auto it = args->begin(); it != args->end(); ++it)
            if (it->is_string()) c.arguments[it.key()] = it->get<std::string>();
    return c;
}

BigQueryTargetConfig parse_bigquery_config(std::string_view config_json) {
    Json doc = configured_document(
        config_json,
        "GCP BigQuery RunTarget is not configured (set configured:true and project_id/dataset_id in config_json)");
    const std::string missing = "BigQuery config_json missing string field ";
    BigQueryTargetConfig c;
    // Both ids must be non-empty, whereas the key below may be missing and then reads as "".
    c.project_id = required_non_empty(doc, "project_id", missing);
    c.dataset_id = required_non_empty(doc, "dataset_id", missing);
    c.service_account_key_json = text_or(doc, "service_account_key_json", "");
    return c;
}

}  // namespace varnoth::run_target
