#include "tool_dispatch/sql_generation.hpp"

#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"

namespace varnoth {

LlmOutcome generate_sql_for_agent(const AgentSqlRequest& request, const KnowledgeBase* kb, LlmState& llm) {
    LlmChatRequest chat;
    chat.operation = "generate_sql";
    chat.system_prompt =
        "You write one read-only SQL query (SELECT or WITH) for the question, using only the tables and "
        "columns of this schema. Answer with the query in one ```sql fenced block.\nSchema: " +
        request.schema_json;
    if (request.plan_json) chat.system_prompt += "\nFollow this decomposition plan: " + *request.plan_json;
    if (request.analysis_mode) chat.system_prompt += "\nAnalysis mode: " + *request.analysis_mode;
    chat.messages.push_back({"user", request.goal});
    chat.max_tokens = 1024;
    return run_llm_chat(llm, llm.config().get(), kb, chat);
}

}  // namespace varnoth
