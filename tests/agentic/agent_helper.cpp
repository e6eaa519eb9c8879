// A second app on a test's knowledge base, started afresh so that it holds nothing of the test's
// threads. "step KB RUN SCHEMA MODEL_URL": runs the run's next step with the Ollama model at
// MODEL_URL, so the test can kill it while the step waits for the model. "ask KB GOAL SCHEMA
// MODEL_URL": creates the run first, so that it is bound to this app's engine and its steps that
// write SQL reach the model here.
#include "agentic/run_creation.hpp"
#include "agentic/step_execution.hpp"
#include "app/app_runtime.hpp"
#include "app/app_state.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc == 6 ? argv[1] : "";
    if (mode != "step" && mode != "ask") return 2;
    using namespace varnoth;
    try {
        const std::filesystem::path kb_file = argv[2];
        LlmStateOptions options;
        options.settings_file = kb_file.parent_path() / "helper-llm.json";
        options.keychain = std::make_shared<InMemoryKeychain>();
        auto llm = std::make_shared<LlmState>(options);
        LlmConfig config;
        config.provider = "ollama";
        config.model = "llama3";
        config.base_url = argv[5];
        config.enable_prompt_cache = false;
        llm->config().set(config);
        auto runtime = build_app_runtime(nullptr, llm);
        runtime->app->knowledge_base->set(std::make_shared<KnowledgeBase>(KnowledgeBase::init(kb_file)));
        std::string run_id = argv[3];
        if (mode == "ask") {
            AgentRunCreateRequest request;
            request.goal = argv[3];
            request.schema_json = argv[4];
            run_id = Json::parse(create_agent_run(*runtime->app, *runtime->llm, request))["run_id"];
        }
        execute_agent_next_step(*runtime->app, *runtime->llm, {run_id, argv[4]});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
