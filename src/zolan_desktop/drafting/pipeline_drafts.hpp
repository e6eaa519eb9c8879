// Pipeline drafting from a goal (an optional planner call that narrows the grounding, then the
// drafter) and refinement of an existing pipeline spec by instruction. Both answer a document
// that satisfies pipeline_spec_v2; drafting also stores the evidence pack it was grounded in.
#pragma once
#include "drafting/nl_artifact.hpp"
#include "drafting/pipeline_context.hpp"

#include <optional>
#include <string>

namespace varnoth {

namespace graph_index {
struct EvidencePack;
}

namespace drafting {

std::string pipeline_drafter_system_prompt(const std::string& dialect_note);
std::string pipeline_refiner_system_prompt(const std::string& dialect_note);

// The planner model's choice of tables and datasets, or nothing: no planner model configured, a
// pack without candidates, a failed call, an unreadable reply or two empty lists. Never throws.
std::optional<PipelinePlannerOutput> run_pipeline_planner_stage(const std::string& goal,
                                                                const graph_index::EvidencePack& pack,
                                                                const ModelAccess& model);

NlArtifact draft_pipeline_from_nl(const ModelAccess& model, const std::string& goal,
                                  const std::optional<PipelineDraftContext>& context);

NlArtifact refine_pipeline_from_nl(const ModelAccess& model, const std::string& instruction,
                                   const std::string& spec_json, const std::optional<PipelineDraftContext>& context);

}  // namespace drafting
}  // namespace varnoth
