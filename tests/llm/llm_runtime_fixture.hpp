// A built runtime whose model settings point at the loopback Ollama fake, with or without a
// knowledge base, for commands that make model calls.
#pragma once
#include "app/app_runtime.hpp"
#include "dispatch_fixture.hpp"
#include "llm_fixture.hpp"

#include <memory>

namespace varnoth::testing {

class LlmRuntimeFixture : public LlmFixture {
protected:
    Dispatcher& dispatcher(bool with_kb) {
        state_ = make_state();
        state_->config().set(config_for("ollama", "llama3"));
        runtime_ = build_app_runtime(nullptr, state_);
        if (with_kb) runtime_->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
        return *runtime_->dispatcher;
    }

    std::shared_ptr<LlmState> state_;
    std::unique_ptr<AppRuntime> runtime_;
};

}  // namespace varnoth::testing
