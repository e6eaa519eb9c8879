// A second app on a test's knowledge base, started afresh so that it holds nothing of the test's
// threads. "step KB RUN SCHEMA MODEL_URL": runs the run's next step with the Ollama model at
// MODEL_URL, so the test can kill it while the step waits for the model.
#include "agentic/step_execution.hpp"
#include "app/app_runtime.hpp"
#include "app/app_state.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6 || std::string(argv[1]) != "step") return 2;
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
        execute_agent_next_step(*runtime->app, *runtime->llm, {argv[3], argv[4]});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
