// Agent runs: creation, step execution, the run view, approvals, checkpoints, trace spans, run
// listings, plan preview, context bundles and the tool catalogue.
#include "tool_dispatch/context_bundle.hpp"
#include "agentic/director.hpp"
#include "agentic/operator_bridge.hpp"
#include "agentic/plan_changes.hpp"
#include "memory/request_fields.hpp"
#include "agentic/run_commands.hpp"
#include "agentic/run_creation.hpp"
#include "agentic/run_view.hpp"
#include "agentic/step_execution.hpp"
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "tool_dispatch/tool_registry.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// The argument of assemble_context_bundle_cmd. Just schema_json is read as required text; the
// handler fills in a missing rag_top_k.
struct BundleRequest {
    std::optional<std::string> goal;
    std::optional<std::string> rag_query;
    std::string schema_json;
    std::optional<int64_t> rag_top_k;

    static BundleRequest from_json(const Json& v) {
        // Filled by position. Goal and rag_query have the same type, so reordering the fields
        // without this list would swap them and still compile. Braces evaluate from left to right,
        // which fixes the order in which bad fields are reported.
        return {request_optional_text(v, "goal"), request_optional_text(v, "rag_query"), request_text(v, "schema_json"),
                request_optional_integer(v, "rag_top_k")};
    }
};

}  // namespace

// Handlers that answer a finished string are registered with add_text, those that answer a Json
// value with add. The handler's return type and the registering call have to change together. The
// handlers do little more than unpack arguments and call the agentic functions.
void register_agent_commands(CommandRegistry& registry) {
    // Creating a run and executing a step take the whole app and the language model, whereas
    // viewing and approving get by with the knowledge base.
    registry.add_text("create_agent_run", [](const CommandContext& ctx, const Args& args) -> std::string {
        return create_agent_run(*ctx.app, *ctx.llm, args.required<AgentRunCreateRequest>("request"));
    });
    registry.add_text("execute_agent_next_step", [](const CommandContext& ctx, const Args& args) -> std::string {
        return execute_agent_next_step(*ctx.app, *ctx.llm, args.required<AgentExecuteNextRequest>("request"));
    });
    // The handle from knowledge_base(ctx) is a temporary that lives until the full expression
    // ends, so it covers the whole call. Keeping a reference from it in a variable would lose
    // that.
    registry.add_text("get_agent_run", [](const CommandContext& ctx, const Args& args) -> std::string {
        return load_run_view_text(*knowledge_base(ctx), args.required<std::string>("runId"));
    });
    registry.add_text("approve_agent_step", [](const CommandContext& ctx, const Args& args) -> std::string {
        return approve_agent_step(*knowledge_base(ctx), args.required<StepApprovalRequest>("request"));
    });
    registry.add("create_agent_checkpoint", [](const CommandContext& ctx, const Args& args) -> Json {
        return create_agent_checkpoint(*knowledge_base(ctx), args.required<CheckpointRequest>("request"));
    });
    // The limit is handed on as an optional, so an absent one reaches the callee as absent; no
    // default is chosen here.
    registry.add("list_trace_spans", [](const CommandContext& ctx, const Args& args) -> Json {
        return list_trace_spans(*knowledge_base(ctx), args.required<std::string>("runId"),
                                args.optional<int64_t>("limit"));
    });
    registry.add_text("list_agent_runs", [](const CommandContext& ctx, const Args& args) -> std::string {
        return list_agent_runs(*knowledge_base(ctx), args.optional<int64_t>("limit"));
    });
    registry.add("list_agent_checkpoints", [](const CommandContext& ctx, const Args& args) -> Json {
        return list_agent_checkpoints(*knowledge_base(ctx), args.required<std::string>("runId"),
                                      args.optional<int64_t>("limit"));
    });
    registry.add("plan_analysis_execution", [](const CommandContext& ctx, const Args& args) -> Json {
        auto query = args.required<std::string>("userQuery");
        auto schema = args.required<std::string>("schema");
        auto mode = args.optional<std::string>("analysisMode");
        // The handle stays in a local variable, so it outlives the planning call, which receives
        // the raw pointer taken from it.
        KnowledgeBaseRef kb = ctx.app->knowledge_base->get();
        return plan_analysis_execution(*ctx.llm, kb.get(), query, schema, mode).to_json();
    });
    registry.add("assemble_context_bundle_cmd", [](const CommandContext& ctx, const Args& args) -> Json {
        // Kept in a variable because four of its fields are passed on separately.
        auto request = args.required<BundleRequest>("request");
        // schema_json comes first here but third in BundleRequest. A missing rag_top_k becomes 8,
        // while an explicit 0 is passed on as 0.
        return assemble_context_bundle(*knowledge_base(ctx), request.schema_json, request.goal, request.rag_query,
                                       request.rag_top_k.value_or(8))
            .to_json();
    });
    registry.add_text("retry_agent_step", [](const CommandContext& ctx, const Args& args) -> std::string {
        return retry_agent_step(*knowledge_base(ctx), args.required<StepRetryRequest>("request"));
    });
    registry.add_text("edit_agent_step_plan", [](const CommandContext& ctx, const Args& args) -> std::string {
        return edit_agent_step_plan(*knowledge_base(ctx), args.required<StepEditRequest>("request"));
    });
    // Shares its request type with retry_agent_step, so a change to StepRetryRequest affects both
    // commands.
    registry.add_text("replay_agent_from_step", [](const CommandContext& ctx, const Args& args) -> std::string {
        return replay_agent_from_step(*knowledge_base(ctx), args.required<StepRetryRequest>("request"));
    });
    registry.add_text("rewind_agent_to_checkpoint", [](const CommandContext& ctx, const Args& args) -> std::string {
        return rewind_agent_to_checkpoint(*knowledge_base(ctx), args.required<RewindRequest>("request"));
    });
    registry.add("compare_agent_runs", [](const CommandContext& ctx, const Args& args) -> Json {
        return compare_agent_runs(*knowledge_base(ctx), args.required<RunDiffRequest>("request"));
    });
    // Takes two plain arguments instead of a request object. The status text is not checked in the
    // handler, and the app and the model go along with it to the bridge.
    registry.add("set_operator_plane_proposal_status_with_bridge", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<int64_t>("proposalId");
        auto status = args.required<std::string>("approvalStatus");
        return set_operator_plane_proposal_status_with_bridge(*ctx.app, *ctx.llm, id, status);
    });
    registry.add("get_agent_tool_registry", [](const CommandContext&, const Args&) -> Json {
        // Starts as an array so that an empty registry answers [] and not null. The context is
        // unused, so the listing works without a knowledge base.
        Json out = Json::array();
        for (const auto& tool : tool_registry()) out.push_back(tool.to_json());
        return out;
    });
}

}  // namespace varnoth
