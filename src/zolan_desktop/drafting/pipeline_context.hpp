// What the pipeline editor sends with every drafting and refinement request, and the grounding
// text built from it: run targets with their SQL dialect, the schema, catalog datasets, sinks and
// a few sample rows. Also the per-dataset block (newest contract included) of transform proposals.
#pragma once
#include "common/ascii_case.hpp"
#include "common/json.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace drafting {

struct PipelineDraftDatasetRef {
    std::string dataset_id;
    std::string name;
    std::string layer;
    std::string sink_uri;
    std::optional<std::string> table_format;
    std::optional<std::string> engine_table_binding;
};

struct PipelineDraftSinkProfile {
    std::string id;
    std::string kind;
    std::optional<std::string> uri_prefix;
    std::optional<std::string> note;
};

struct PipelineDraftSampleTable {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<Json>> rows;
};

struct PipelineDraftRunTarget {
    std::string id;
    std::string kind;
    std::string name;
};

// Every key optional; a missing required key of a nested record, a key given twice or a wrong
// type (null where null is not allowed) fails with the record decoder's text.
struct PipelineDraftContext {
    std::string dialect_note;
    std::vector<std::string> available_datasets;
    std::vector<std::string> sink_profiles;
    std::optional<std::string> schema_json;
    std::optional<std::string> engine_kind;
    std::vector<PipelineDraftDatasetRef> datasets;
    std::vector<PipelineDraftSinkProfile> sinks;
    std::vector<std::string> pinned_tables;
    std::vector<PipelineDraftSampleTable> sample_rows;
    std::vector<PipelineDraftRunTarget> run_targets;

    static PipelineDraftContext from_json(const Json& value);

    // Fills `datasets` and `sinks` from the bare name lists when they are empty; a structured
    // list always wins.
    PipelineDraftContext normalize() const;
};

// The planner stage's answer; every key optional, unlisted keys ignored.
struct PipelinePlannerOutput {
    std::vector<std::string> chosen_tables;
    std::vector<std::string> chosen_dataset_ids;
    std::string intent;

    static PipelinePlannerOutput from_json(const Json& value);
};

// The schema's `tables` cut to those whose name, ASCII-lower-cased, is in `lower_names`, as compact
// JSON. An empty set, or text that is not an object with a `tables` array, comes back unchanged.
std::string narrow_schema_to_planner_choice(const std::string& schema_json, const std::set<std::string>& lower_names);

// The grounding block of the drafting and refinement prompts; empty when there is nothing to say.
std::string render_pipeline_draft_grounding(const PipelineDraftContext& context, const std::string& schema_json);

// "- dataset_id: {}" and the dataset's catalog facts and newest contract (3,500 bytes at most).
// Throws Error "catalog lookup for `{}`: {}" or "contract lookup for `{}`: {}".
std::string build_dataset_ground_block(const KnowledgeBase& kb, const std::string& dataset_id);

// The SQL dialect a run target of `kind` runs: "Spark SQL" on the Spark targets (aws_glue,
// aws_emr_serverless, gcp_dataproc), the only ones that also run Python nodes; "BigQuery Standard
// SQL" on gcp_bigquery; kAnsiSql on the local engines and any other kind.
inline constexpr std::string_view kAnsiSql = "ANSI SQL";
struct TargetDialect {
    std::string_view sql;
    bool python;
};
TargetDialect target_dialect(std::string_view kind);

// The parts with `separator` between them.
std::string join_texts(const std::vector<std::string>& parts, const char* separator);

using text::ascii_lower;

}  // namespace drafting
}  // namespace varnoth
