// Model drafting: the wrangle, quality-rule and mapping forms, pipeline drafting and refinement,
// the semantic model of the active schema and transform proposals.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "drafting/form_drafts.hpp"
#include "drafting/pipeline_drafts.hpp"
#include "drafting/semantic_model.hpp"
#include "drafting/transform_proposals.hpp"

namespace varnoth {

// Registers the commands that have a language model draft or propose something. The form and
// pipeline handlers decode an intent, goal or instruction plus a typed context, build a
// ModelAccess from the application state and the model client, and return the draft as JSON. The
// semantic model and transform commands pass the application state and client on directly. Drafts
// are only returned to the caller; no handler here stores one itself.
void register_drafting_commands(CommandRegistry& registry) {
    using namespace drafting;
    registry.add("draft_wrangle_patch_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto intent = args.required<std::string>("intent");
        auto context = args.required<WrangleDraftContext>("context");
        // ModelAccess is built anew for each call, after the arguments have decoded, so a bad
        // request ends before model access is set up.
        return draft_wrangle_patch_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), intent, context).to_json();
    });
    registry.add("draft_dq_rule_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto intent = args.required<std::string>("intent");
        // Optional here, though the wrangle and mapping forms require their context; an omitted
        // one is passed on as empty.
        auto context = args.optional<DqRuleDraftContext>("context");
        return draft_dq_rule_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), intent, context).to_json();
    });
    registry.add("draft_mapping_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto intent = args.required<std::string>("intent");
        auto context = args.required<MappingDraftContext>("context");
        return draft_mapping_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), intent, context).to_json();
    });
    registry.add("draft_pipeline_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto goal = args.required<std::string>("goal");
        auto context = args.optional<PipelineDraftContext>("context");
        return draft_pipeline_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), goal, context).to_json();
    });
    registry.add("refine_pipeline_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto instruction = args.required<std::string>("instruction");
        // The pipeline to refine travels as text in the request, so the handler needs no earlier
        // draft to be remembered.
        auto spec_json = args.required<std::string>("specJson");
        auto context = args.optional<PipelineDraftContext>("context");
        return refine_pipeline_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), instruction, spec_json, context).to_json();
    });
    registry.add("build_semantic_model", [](const CommandContext& ctx, const Args&) -> Json {
        return build_semantic_model(*ctx.app, *ctx.llm);
    });
    registry.add("propose_transforms", [](const CommandContext& ctx, const Args& args) -> Json {
        // Braces evaluate their members left to right, so arguments are read in the written order.
        // The values are matched by position: reordering the struct's fields could silently swap
        // the strings.
        TransformRequest request{required_strings(args, "sourceDatasetIds"), args.required<std::string>("targetDatasetId"),
                                 args.optional<std::string>("userHint"), args.optional<std::string>("runTargetKind")};
        return propose_transforms(*ctx.app, *ctx.llm, request);
    });
}

}  // namespace varnoth
