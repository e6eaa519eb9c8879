// Saving, validating and previewing pipeline specs: what the pipeline editor calls.
#pragma once
#include "memory/rows/pipeline_spec_rows.hpp"
#include "memory/taken_id.hpp"
#include "pipeline/compiled_pipeline.hpp"
#include "pipeline/spec_shape.hpp"

#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

// Normalises, plans and shape-checks the text, refuses it over the payload limit, then stores the
// compact v2 document and rebuilds its step lineage (a lineage failure is logged, not returned).
// To create, an id another spec holds is refused before anything is written.
memory::PipelineSpecRow upsert_pipeline_spec(const KnowledgeBase& kb, const std::string& pipeline_id,
                                             const std::string& name, const std::string& spec_text,
                                             const std::optional<std::string>& owner,
                                             memory::SaveMode mode = memory::SaveMode::upsert);

// The shape issues of the document as sent, then (when a knowledge base is open) the medallion
// propagation issues; with `strict` warnings become errors.
SpecValidation validate_pipeline_spec(const KnowledgeBase* kb, const std::string& spec_text, bool strict);
// Sources on the target's layer or later, from the catalog's layers.
SpecValidation validate_medallion_propagation(const KnowledgeBase& kb, const Json& spec);

struct CompileRequest {
    std::optional<std::string> spec_json;
    std::optional<std::string> pipeline_id;
    std::optional<std::string> run_target_id;
    std::optional<std::string> run_target_kind;
};
// The given spec, else the stored one; the given kind, else the stored run target's, else
// "local_stub"; compiled.
CompiledPipeline compile_pipeline_script_for_target(const KnowledgeBase& kb, const CompileRequest& request);

}  // namespace varnoth::pipeline
