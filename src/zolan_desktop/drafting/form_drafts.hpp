// The drafting forms: a wrangle patch, a data-quality rule or a mapping drafted from one line of
// intent and the facts the form sends along. Nothing is stored; the page shows the draft.
#pragma once
#include "drafting/nl_artifact.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth::drafting {

// Context records of the forms, read by their snake_case keys; unlisted keys are ignored, a
// missing or mistyped key fails with the record decoder's text ("missing field `dialect_note`").
struct WrangleDraftContext {
    std::string dataset_id;
    std::vector<std::string> columns;
    static WrangleDraftContext from_json(const Json& value);
};

struct DqRuleDraftContext {
    std::optional<std::string> table;
    std::vector<std::string> columns;
    std::string dialect_note;
    static DqRuleDraftContext from_json(const Json& value);
};

struct MappingDraftContext {
    std::string source_dataset_id;
    std::string target_dataset_id;
    std::string source_layer;
    std::string target_layer;
    std::vector<std::string> source_columns;
    std::vector<std::string> target_columns;
    static MappingDraftContext from_json(const Json& value);
};

// The prompts, exposed for their tests: {system, user}.
struct DraftPrompts {
    std::string system;
    std::string user;
};
DraftPrompts wrangle_patch_prompts(const std::string& intent, const WrangleDraftContext& context);
// No context: no table, no columns, an empty dialect note.
DraftPrompts dq_rule_prompts(const std::string& intent, const std::optional<DqRuleDraftContext>& context);
DraftPrompts mapping_prompts(const std::string& intent, const MappingDraftContext& context);

NlArtifact draft_wrangle_patch_from_nl(const ModelAccess& model, const std::string& intent,
                                       const WrangleDraftContext& context);
NlArtifact draft_dq_rule_from_nl(const ModelAccess& model, const std::string& intent,
                                 const std::optional<DqRuleDraftContext>& context);
NlArtifact draft_mapping_from_nl(const ModelAccess& model, const std::string& intent,
                                 const MappingDraftContext& context);

}  // namespace varnoth::drafting
