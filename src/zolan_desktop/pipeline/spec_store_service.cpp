/*
 * Joins the planner, the shape checks, the catalog and the stores into the operations on a whole
 * pipeline spec. Saving runs its checks first, writes the normalised document and then refreshes
 * the lineage derived from it. Validating returns issues rather than refusing, and adds the
 * comparison of dataset layers, which a save does not make. Compiling picks a spec and a target
 * kind from the request and passes both to the compiler without storing anything.
 */
#include "pipeline/spec_store_service.hpp"

#include "catalog/identifiers.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/run_target_store.hpp"
#include "memory/stored_values.hpp"
#include "pipeline/json_values.hpp"
#include "pipeline/schedule.hpp"
#include "pipeline/sql_compiler.hpp"
#include "pipeline/step_lineage.hpp"

#include <nlohmann/json.hpp>

#include <iostream>

namespace varnoth::pipeline {

namespace {


// SpecValidation has helpers for errors and warnings only, so infos are built here; the path again
// moves from second parameter to last field.
SpecIssue info(std::string code, std::string path, std::string message) {
    return {SpecIssueSeverity::Info, std::move(code), std::move(message), std::move(path)};
}

std::string layer_text(catalog::LakeLayer layer) { return std::string(catalog::to_string(layer)); }

// A step's lineage is kept under "pipe_{pipeline}::step::{step}" and replaced, at each save, by
// that prefix: with a colon in a pipeline id, one pipeline's ids could begin another's, and its
// save would clear the other's lineage. A pipeline stored under such an id keeps it.
void check_new_pipeline_id(const KnowledgeBase& kb, const std::string& pipeline_id) {
    // Lineage of pipeline "a" has the prefix "pipe_a::step::". A pipeline named "a::step::b" would
    // own ids such as "pipe_a::step::b::step::x", which start with that same prefix. The store is
    // asked only when the id holds a colon.
    if (pipeline_id.find(':') == std::string::npos || memory::get_pipeline_spec(kb, pipeline_id)) return;
    throw InvalidInput("pipeline id " + pipeline_id +
                       " must not hold a colon: its steps' lineage ids are pipe_{id}::step::{step}");
}

}  // namespace

memory::PipelineSpecRow upsert_pipeline_spec(const KnowledgeBase& kb, const std::string& pipeline_id,
                                             const std::string& name, const std::string& spec_text,
                                             const std::optional<std::string>& owner, memory::SaveMode mode) {
    check_new_pipeline_id(kb, pipeline_id);
    // Planning throws on a spec that cannot be planned, so such a spec never reaches the store.
    const PipelinePlan plan = plan_pipeline(spec_text);
    const Json& spec = plan.normalized.spec;
    const SpecValidation shape = validate_spec_shape(spec);
    if (shape.has_errors()) throw InvalidInput("pipeline spec validation failed: " + shape.summary());
    // The size limit applies to this compact, normalised text, not to the text that was sent;
    // layout whitespace in the input does not count towards it.
    const std::string stored = spec.dump();
    memory::enforce_metadata_payload_size("pipeline_specs.spec_json", stored);
    std::optional<std::string> default_connection;
    // An absent or empty id leaves the column value unset instead of storing an empty string.
    if (std::string_view id = text_member(spec, "default_connection_id"); !id.empty())
        default_connection = std::string(id);
    memory::PipelineSpecRow row =
        memory::upsert_pipeline_spec_row(kb, pipeline_id, name, stored, owner, default_connection, mode);
    // The row is already written at this point. Letting the error out would tell the caller that
    // the save had failed, so it is logged and the stored row is still returned.
    try {
        refresh_pipeline_step_lineage(kb, pipeline_id, spec);
    } catch (const std::exception& e) {
        std::cerr << "[lineage] refresh for " << pipeline_id << " failed: " << e.what() << "\n";
    }
    return row;
}

SpecValidation validate_medallion_propagation(const KnowledgeBase& kb, const Json& spec) {
    SpecValidation out;
    // Only the JSON value true switches the check off; the text "true" or the number 1 does not.
    if (const Json* override_flag = member(spec, "layer_override"); override_flag && *override_flag == true) {
        out.issues.push_back(info("layer_override.active", "layer_override",
                                  "layer_override=true — medallion propagation check skipped"));
        return out;
    }
    std::vector<std::string> sources;
    if (const Json* list = member(spec, "source_dataset_ids"); list && list->is_array())
        for (const Json& entry : *list)
            if (entry.is_string()) sources.push_back(entry.get<std::string>());
    const std::string target(text_member(spec, "target_dataset_id"));
    // Without both ends there is nothing to compare, so the result is empty and the catalog is not
    // read.
    if (sources.empty() || target.empty()) return out;
    const auto target_layer = fetch_layer(kb, target);
    // A dataset that the catalog cannot place yields an info, not a warning, so strict mode does
    // not turn it into an error.
    if (!target_layer) {
        out.issues.push_back(info("target.not_in_catalog", "target_dataset_id",
                                  "target_dataset_id `" + target + "` isn't in catalog_datasets yet — medallion check deferred"));
        return out;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string path = "source_dataset_ids[" + std::to_string(i) + "]";
        const auto layer = fetch_layer(kb, sources[i]);
        if (!layer) {
            out.issues.push_back(info("source.not_in_catalog", path,
                                      path + " `" + sources[i] + "` isn't in catalog_datasets yet — medallion check deferred"));
        } else if (*layer >= *target_layer) {
            // Relies on the order of the LakeLayer values. A source on the target's own layer
            // draws the warning too, since only a strictly earlier layer counts as upstream.
            out.push_warning("medallion.propagation", path,
                             "source `" + sources[i] + "` (" + layer_text(*layer) + ") is not upstream of target `" +
                                 target + "` (" + layer_text(*target_layer) +
                                 ") — set `layer_override: true` on the spec if this is intentional");
        }
    }
    return out;
}

SpecValidation validate_pipeline_spec(const KnowledgeBase* kb, const std::string& spec_text, bool strict) {
    // The document is read as sent, without normalising, so issue paths match what the author
    // wrote. Text that is not JSON throws instead of becoming an issue.
    const Json spec = parse_json(spec_text, "spec_json is not valid JSON: ");
    SpecValidation out = validate_spec_shape(spec);
    if (kb) {
        SpecValidation medallion = validate_medallion_propagation(*kb, spec);
        out.issues.insert(out.issues.end(), medallion.issues.begin(), medallion.issues.end());
    }
    // Runs after both lists are joined, so it covers the medallion warnings as well; infos keep
    // their severity.
    if (strict)
        for (SpecIssue& issue : out.issues)
            if (issue.severity == SpecIssueSeverity::Warning) issue.severity = SpecIssueSeverity::Error;
    return out;
}

// Blank text in any field of the request counts as not given. The spec text wins over the pipeline
// id, which lets an unsaved edit be previewed, and the target kind wins over the target id.
CompiledPipeline compile_pipeline_script_for_target(const KnowledgeBase& kb, const CompileRequest& request) {
    std::string spec_text;
    if (request.spec_json && !text::blank(*request.spec_json)) {
        spec_text = *request.spec_json;
    } else if (request.pipeline_id && !text::blank(*request.pipeline_id)) {
        auto row = memory::get_pipeline_spec(kb, *request.pipeline_id);
        if (!row) throw InvalidInput("pipeline not found: " + *request.pipeline_id);
        spec_text = row->spec_json;
    } else {
        throw InvalidInput("compile_pipeline_script_for_target requires spec_json or pipeline_id");
    }
    std::string kind = "local_stub";
    if (request.run_target_kind && !text::blank(*request.run_target_kind)) {
        // Taken as given, without looking up the run target id even when both are sent; an
        // unsupported kind is refused by the compiler.
        kind = *request.run_target_kind;
    } else if (request.run_target_id && !text::blank(*request.run_target_id)) {
        auto target = memory::find_run_target_row(kb, *request.run_target_id);
        if (!target) throw InvalidInput("run target not found: " + *request.run_target_id);
        kind = target->kind;
    }
    return compile_pipeline_for_target(spec_text, kind);
}

}  // namespace varnoth::pipeline
