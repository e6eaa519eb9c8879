/*
 * Decodes the pipeline editor's JSON into plain structs and renders them as text for a model's
 * prompt. Records are read field by field, and a bad field throws and ends the decoding.
 * Normalizing turns bare name lists into structured entries; the renderer reads only the
 * structured lists, so it has to run after normalizing for bare names to show up. Schema narrowing
 * works on JSON text alone, while the per-dataset block reads the catalog and contract stores.
 */
#include "drafting/pipeline_context.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "memory/request_fields.hpp"
#include "memory/row_record.hpp"
#include "memory/semantic_contract_store.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::drafting {

namespace {

using memory::detail::throw_invalid_type;

// A member that may be absent but, when given, must not be null.
const Json* present(const Json& record, const char* key) {
    // Every reader that goes through here thereby refuses a record that is not an object. A null
    // member comes back as a pointer to that null, so refusing it falls to the caller's own type
    // check. The pointer is into the record and lives no longer than it.
    if (!record.is_object()) throw_invalid_type(record, "a struct");
    auto it = record.find(key);
    if (it == record.end()) return nullptr;
    return &*it;
}

std::string text_or_empty(const Json& record, const char* key) {
    const Json* v = present(record, key);
    return v ? memory::detail::json_text(*v) : std::string();
}

std::vector<std::string> texts_or_empty(const Json& record, const char* key) {
    return present(record, key) ? request_text_list(record, key) : std::vector<std::string>{};
}

// The caller supplies the reader for one element. A failing element throws out of the loop, so a
// partly read list is never returned.
template <class R, class Read>
std::vector<R> records_or_empty(const Json& record, const char* key, Read read) {
    const Json* v = present(record, key);
    std::vector<R> out;
    if (!v) return out;
    // A null list ends here as a wrong type; only an absent key gives the empty list.
    if (!v->is_array()) throw_invalid_type(*v, "a sequence");
    for (const Json& item : *v) out.push_back(read(item));
    return out;
}

// The values fill the struct by position, so their order must follow its declaration. Two swapped
// text fields would still compile and land in the wrong members. Braces also evaluate left to
// right, so the first bad field in this order is the one reported.
PipelineDraftDatasetRef read_dataset(const Json& v) {
    return {request_text(v, "dataset_id"),         request_text(v, "name"),
            text_or_empty(v, "layer"),             text_or_empty(v, "sink_uri"),
            request_optional_text(v, "table_format"), request_optional_text(v, "engine_table_binding")};
}

PipelineDraftSinkProfile read_sink(const Json& v) {
    return {request_text(v, "id"), request_text(v, "kind"), request_optional_text(v, "uri_prefix"),
            request_optional_text(v, "note")};
}

PipelineDraftSampleTable read_sample(const Json& v) {
    PipelineDraftSampleTable t;
    t.table = request_text(v, "table");
    t.columns = request_text_list(v, "columns");
    const Json* rows = present(v, "rows");
    // Absent and null both count as a missing field here, whereas another non-array value is
    // reported as a wrong type.
    if (!rows || rows->is_null()) memory::detail::throw_missing_field("rows");
    if (!rows->is_array()) throw_invalid_type(*rows, "a sequence");
    for (const Json& row : *rows) {
        if (!row.is_array()) throw_invalid_type(row, "a sequence");
        // Copies the cells as raw JSON, and the row's length is not compared with the number of
        // columns.
        t.rows.emplace_back(row.begin(), row.end());
    }
    return t;
}

PipelineDraftRunTarget read_run_target(const Json& v) {
    return {request_text(v, "id"), request_text(v, "kind"), request_text(v, "name")};
}

// Treats an absent value and an empty string alike, so the rendering prints no label with nothing
// after it.
bool filled(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string run_targets_section(const std::vector<PipelineDraftRunTarget>& targets) {
    std::vector<std::string> lines;
    for (const auto& t : targets) {
        const TargetDialect d = target_dialect(t.kind);
        lines.push_back("- " + t.name + " (" + t.kind + ") \u2192 SQL dialect: " + std::string(d.sql) + "; " +
                        (d.python ? "Python nodes: supported" : "Python nodes: NOT SUPPORTED"));
    }
    // Needs at least one target, which the renderer checks before calling. The first target that
    // is not one of the two local kinds becomes primary: for a local stub, a gcp_bigquery and an
    // aws_glue target, in that order, it is gcp_bigquery. With local targets only, the first in
    // the list stays primary.
    const PipelineDraftRunTarget* primary = &targets.front();
    for (const auto& t : targets)
        if (t.kind != kinds::kLocalStub && t.kind != kinds::kLocalFiles) {
            primary = &t;
            break;
        }
    const TargetDialect d = target_dialect(primary->kind);
    const std::string note = d.python ? "Python nodes are supported on this target."
                                      : "Python nodes are NOT supported on this target \u2014 use sql kind only.";
    return "Available run targets:\n" + join_texts(lines, "\n") + "\nPrimary target: " + primary->name + " (" +
           primary->kind + ") \u2192 write " + std::string(d.sql) + " syntax. " + note;
}

// Empty facts are left out with their labels: name "orders", id "d1" and layer "gold" alone give
// "- orders (id=d1), layer=gold".
std::string dataset_line(const PipelineDraftDatasetRef& d) {
    std::string line = "- " + d.name + " (id=" + d.dataset_id + ")";
    if (!d.layer.empty()) line += ", layer=" + d.layer;
    if (!d.sink_uri.empty()) line += ", sink=" + d.sink_uri;
    if (filled(d.table_format)) line += ", format=" + *d.table_format;
    if (filled(d.engine_table_binding)) line += ", physical=" + *d.engine_table_binding;
    return line;
}

std::string sink_line(const PipelineDraftSinkProfile& s) {
    std::string line = "- " + s.id + " (" + s.kind + ")";
    if (filled(s.uri_prefix)) line += " [" + *s.uri_prefix + "]";
    if (filled(s.note)) line += " \u2014 " + *s.note;
    return line;
}

// A cell as compact JSON, cut to 47 bytes and an ellipsis when longer than 48 bytes.
std::string sample_cell(const Json& value) {
    // Dumping keeps the JSON quotes, so text "7" and number 7 look different in the prompt. The
    // quotes count towards the limit, and a long string loses its closing one in the cut.
    std::string cell = value.dump();
    if (cell.size() <= 48) return cell;
    return std::string(text::utf8_prefix(cell, 47)) + "\u2026";
}

std::optional<std::string> sample_block(const PipelineDraftSampleTable& t) {
    // A table without rows yields no block at all, not a lone header line.
    if (t.rows.empty()) return std::nullopt;
    std::vector<std::string> lines{join_texts(t.columns, " | ")};
    // At most five rows are shown; later ones are dropped without a mark.
    for (size_t r = 0; r < t.rows.size() && r < 5; ++r) {
        std::vector<std::string> cells;
        for (const Json& cell : t.rows[r]) cells.push_back(sample_cell(cell));
        lines.push_back(join_texts(cells, " | "));
    }
    return t.table + ":\n  " + join_texts(lines, "\n  ");
}

}  // namespace

// Matching is exact and case-sensitive, so "AWS_Glue" gets the ANSI default without Python. The
// returned view refers to constant text and stays valid for the whole run.
TargetDialect target_dialect(std::string_view kind) {
    if (kind == "aws_glue" || kind == "aws_emr_serverless" || kind == "gcp_dataproc") return {"Spark SQL", true};
    if (kind == "gcp_bigquery") return {"BigQuery Standard SQL", false};
    return {kAnsiSql, false};
}

std::string join_texts(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    // The separator goes before each part but the first, so an empty list gives an empty string
    // and a single part comes back bare.
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// Fields are decoded in the order written, so with several bad fields the earliest in this list
// sets the error. Nothing is carried from one list to another here; that is left to normalize.
PipelineDraftContext PipelineDraftContext::from_json(const Json& value) {
    PipelineDraftContext c;
    c.dialect_note = text_or_empty(value, "dialect_note");
    c.available_datasets = texts_or_empty(value, "available_datasets");
    c.sink_profiles = texts_or_empty(value, "sink_profiles");
    c.schema_json = request_optional_text(value, "schema_json");
    c.engine_kind = request_optional_text(value, "engine_kind");
    c.datasets = records_or_empty<PipelineDraftDatasetRef>(value, "datasets", read_dataset);
    c.sinks = records_or_empty<PipelineDraftSinkProfile>(value, "sinks", read_sink);
    c.pinned_tables = texts_or_empty(value, "pinned_tables");
    c.sample_rows = records_or_empty<PipelineDraftSampleTable>(value, "sample_rows", read_sample);
    c.run_targets = records_or_empty<PipelineDraftRunTarget>(value, "run_targets", read_run_target);
    return c;
}

PipelineDraftContext PipelineDraftContext::normalize() const {
    PipelineDraftContext c = *this;
    // A bare name serves as both id and name, with layer and sink left empty so that dataset_line
    // omits them. Reading from the original while adding to the copy keeps the two lists apart,
    // and the bare list itself is kept.
    if (c.datasets.empty())
        for (const auto& name : available_datasets) c.datasets.push_back({name, name, "", "", std::nullopt, std::nullopt});
    // Sinks are filled independently of datasets, so a request may mix structured datasets with
    // bare sink names. The kind "legacy" marks these entries in the rendered line.
    if (c.sinks.empty())
        for (const auto& name : sink_profiles) c.sinks.push_back({name, "legacy", std::nullopt, std::nullopt});
    return c;
}

PipelinePlannerOutput PipelinePlannerOutput::from_json(const Json& value) {
    PipelinePlannerOutput p;
    p.chosen_tables = texts_or_empty(value, "chosen_tables");
    p.chosen_dataset_ids = texts_or_empty(value, "chosen_dataset_ids");
    p.intent = text_or_empty(value, "intent");
    return p;
}

// Only the table names are lower-cased here; the set must already hold lower-case names, or an
// entry such as "Orders" matches nothing.
std::string narrow_schema_to_planner_choice(const std::string& schema_json, const std::set<std::string>& lower_names) {
    if (lower_names.empty()) return schema_json;
    Json schema;
    try {
        schema = parse_json_text(schema_json);
    } catch (const JsonSyntaxError&) {
        return schema_json;
    }
    // The contains test must come before the lookup, because operator[] on this non-const object
    // would insert a null "tables".
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array()) return schema_json;
    Json kept = Json::array();
    for (const Json& table : schema["tables"]) {
        // An entry that is not an object gets its own end iterator, which only gives the variable
        // a value; the test below drops the entry before using it.
        auto name = table.is_object() ? table.find("name") : table.end();
        if (!table.is_object() || name == table.end() || !name->is_string()) continue;
        if (lower_names.count(ascii_lower(name->get<std::string>()))) kept.push_back(table);
    }
    // When no name matches, the result has an empty "tables" array and not the original list.
    // Other members of the schema are kept.
    schema["tables"] = std::move(kept);
    return schema.dump();
}

// Adds each section only when it has content, in a fixed order, so an empty context with an empty
// schema gives an empty string. The schema shown is the separate argument, which lets a caller
// pass a narrowed one; the context's own schema_json is not read.
std::string render_pipeline_draft_grounding(const PipelineDraftContext& context, const std::string& schema_json) {
    std::vector<std::string> sections;
    // Run targets take the place of the engine line: engine_kind is printed only when no target is
    // given.
    if (!context.run_targets.empty())
        sections.push_back(run_targets_section(context.run_targets));
    else if (filled(context.engine_kind))
        sections.push_back("Engine: " + *context.engine_kind);
    if (!schema_json.empty())
        sections.push_back("Connected schema (pruned for this goal \u2014 use ONLY these names):\n" + schema_json);
    if (!context.datasets.empty()) {
        std::vector<std::string> lines;
        for (const auto& d : context.datasets) lines.push_back(dataset_line(d));
        sections.push_back(
            "Registered catalog datasets (cite dataset_id in target_dataset_id / sink_uri when landing results):\n" +
            join_texts(lines, "\n"));
    }
    if (!context.sinks.empty()) {
        std::vector<std::string> lines;
        for (const auto& s : context.sinks) lines.push_back(sink_line(s));
        sections.push_back("Sink profiles:\n" + join_texts(lines, "\n"));
    }
    // Gathered first so that the heading is left out when none of the tables has a row.
    std::vector<std::string> blocks;
    for (const auto& t : context.sample_rows)
        if (auto block = sample_block(t)) blocks.push_back(*block);
    if (!blocks.empty())
        sections.push_back("Sample rows (top of each table \u2014 for value formats, not row counts):\n" +
                           join_texts(blocks, "\n"));
    return join_texts(sections, "\n\n");
}

std::string build_dataset_ground_block(const KnowledgeBase& kb, const std::string& dataset_id) {
    std::optional<memory::CatalogDatasetRow> dataset;
    try {
        dataset = memory::get_catalog_dataset(kb, dataset_id);
    } catch (const std::exception& e) {
        // Adds the dataset id to the store's message, so a failure in a request with several
        // datasets can be traced to one of them.
        throw Error("catalog lookup for `" + dataset_id + "`: " + e.what());
    }
    std::vector<memory::SemanticContractRow> contracts;
    try {
        // Looked up even when the catalog has no such dataset, so the block can hold a contract
        // for an uncatalogued id. The limit of 1 means that at most one contract is fetched.
        contracts = memory::semantic_contract_list(kb, dataset_id, 1);
    } catch (const std::exception& e) {
        throw Error("contract lookup for `" + dataset_id + "`: " + e.what());
    }
    std::string block = "- dataset_id: " + dataset_id;
    if (dataset) {
        block += "\n  name: " + dataset->name + "\n  layer: " + dataset->layer + "\n  sink_uri: " + dataset->sink_uri;
        if (filled(dataset->open_table_format)) block += "\n  table_format: " + *dataset->open_table_format;
    } else {
        block += "\n  (not in catalog \u2014 treat dataset_id as a table reference)";
    }
    if (contracts.empty()) return block + "\n  (no semantic contract registered)";
    const std::string& odcs = contracts.front().odcs_json;
    block += "\n  contract_odcs:\n";
    // Exactly 3500 bytes still go in whole. A longer text is cut by the UTF-8 helper, and the
    // marker comes on top of that limit, telling the model that the contract goes on.
    if (odcs.size() <= 3500) return block + odcs;
    return block + std::string(text::utf8_prefix(odcs, 3500)) + "\n... [truncated]";
}

}  // namespace varnoth::drafting
