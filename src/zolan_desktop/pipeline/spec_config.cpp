/*
 * Checks the nodes of a pipeline document one by one and splits what it finds into two grades. A
 * fault that makes a node unusable throws InvalidInput at once, so later nodes go unchecked; a
 * doubtful point is added to a list of warnings that is returned at the end. The walk reads each
 * node's id and kind, applies the rules of that kind, and runs the output checks on every node
 * whatever its kind. The document is only read, so trimming and lower-casing affect the
 * comparisons and messages, not the stored text.
 */
#include "pipeline/spec_config.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "pipeline/json_values.hpp"
#include "sql/text_case.hpp"

namespace varnoth::pipeline {
namespace {

bool has_body(const Json& node, const char* key) { return !trimmed_member(node, key).empty(); }

std::string lowered_member(const Json& node, const char* key) {
    return sql::lower_unicode(trimmed_member(node, key));
}

void check_python(const Json& node, const std::string& name, size_t index, std::vector<std::string>& warnings) {
    const std::string body = trimmed_member(node, "python");
    if (body.empty())
        throw InvalidInput("node " + name + " (index " + std::to_string(index) +
                           ") kind=python requires non-empty python field");
    // A plain text search that cannot tell an assignment from a mention, which is why a miss only
    // warns.
    if (body.find("result") == std::string::npos)
        warnings.push_back("node " + name +
                           ": python body does not appear to assign `result` \u2014 the compiled script will fail to "
                           "register the output as a temp view");
    if (body.find("spark.stop()") != std::string::npos)
        warnings.push_back("node " + name +
                           ": python body calls spark.stop() which will terminate the session for all downstream "
                           "steps \u2014 remove it");
}

void check_output(const Json& node, const std::string& name, std::vector<std::string>& warnings) {
    const std::string output_kind = lowered_member(node, "output_kind");
    const std::string sink_uri = trimmed_member(node, "sink_uri");
    const std::string format = lowered_member(node, "table_format");
    // Stands before the format checks because a curated table needs its sink even when no table
    // format is given.
    if (output_kind == "curated_table" && sink_uri.empty())
        throw InvalidInput("node " + name + " output_kind=curated_table requires sink_uri");
    if (format.empty()) return;
    if (format != "iceberg" && format != "delta" && format != "raw" && format != "native")
        throw InvalidInput("node " + name + " uses unsupported table_format '" + format +
                           "' (supported: iceberg, delta, raw, native)");
    // The remaining rules concern iceberg alone; delta, raw and native are accepted without a look
    // at the URI.
    if (format != "iceberg") return;
    if (sink_uri.empty()) throw InvalidInput("node " + name + " table_format=iceberg requires sink_uri");
    const std::string uri = sql::lower_unicode(sink_uri);
    if (!uri.starts_with("s3://") && !uri.starts_with("gs://") && !uri.starts_with("abfs://") &&
        !uri.starts_with("abfss://"))
        throw InvalidInput("node " + name + " iceberg sink_uri must be object-store URI (s3://, gs://, abfs://)");
    if (output_kind != "curated_table")
        warnings.push_back("node " + name + " uses iceberg format without output_kind=curated_table; writes may be ignored");
}

}  // namespace

std::vector<std::string> validate_pipeline_config(const Json& spec) {
    const Json* nodes = member(spec, "nodes");
    if (!nodes || !nodes->is_array()) throw InvalidInput("pipeline config missing nodes[]");
    std::vector<std::string> warnings;
    for (size_t i = 0; i < nodes->size(); ++i) {
        const Json& node = (*nodes)[i];
        std::string name = trimmed_member(node, "id");
        if (name.empty()) name = "unknown";
        const Json* kind_value = member(node, "kind");
        // A missing or non-text kind counts as sql, so a node with neither kind nor sql body is
        // refused just below. A blank text kind stays blank and meets only the output checks.
        const std::string kind =
            kind_value && kind_value->is_string() ? lowered_member(node, "kind") : std::string("sql");
        if (kind == "sql" && !has_body(node, "sql"))
            throw InvalidInput("node " + name + " (index " + std::to_string(i) + ") kind=sql requires non-empty sql");
        if (kind == "python") check_python(node, name, i, warnings);
        check_output(node, name, warnings);
        if (kind == "scd" && !has_body(node, "scd_template_id") && !has_body(node, "sql"))
            throw InvalidInput("node " + name + " kind=scd requires either scd_template_id or sql");
    }
    return warnings;
}

}  // namespace varnoth::pipeline
