#include "tool_dispatch/tool_executor.hpp"

#include "memory/knowledge_base.hpp"
#include "tool_dispatch/context_tools.hpp"
#include "tool_dispatch/query_tools.hpp"
#include "tool_dispatch/sql_tools.hpp"

#include <functional>
#include <map>

namespace varnoth {

namespace {

using Arm = std::function<ToolSuccess(const ToolCall&)>;

const std::map<std::string, Arm, std::less<>>& arms() {
    static const std::map<std::string, Arm, std::less<>> table = {
        {"generate_sql", run_generate_sql_tool},
        {"validate_sql_plan", run_validate_sql_plan_tool},
        {"execute_query", run_execute_query_tool},
        {"sample.representative", run_sample_representative_tool},
        {"sql.explain_plan", run_sql_explain_plan_tool},
        {"context.assemble", run_context_assemble_tool},
        {"context.retrieve_documents", run_context_retrieve_documents_tool},
    };
    return table;
}

}  // namespace

std::variant<std::string, ToolSuccess> execute_agent_tool_base(ToolCall call) {
    try {
        call.workspace_id = call.kb->get_active_workspace_id();
        auto arm = arms().find(call.tool_name);
        if (arm == arms().end()) return "Unknown agent tool: " + call.tool_name;
        return arm->second(call);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace varnoth
