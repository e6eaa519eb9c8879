// The application around an LlmState whose model is the loopback Ollama fake, with a recording
// event sink and (optionally) an open knowledge base on a temporary file.
#pragma once
#include "app/app_runtime.hpp"
#include "app/app_state.hpp"
#include "dispatch_fixture.hpp"
#include "llm_fixture.hpp"
#include "memory/connection.hpp"
#include "recording_sink.hpp"

#include <utility>
#include <vector>

namespace varnoth::testing {

// Carries nullable flags and puts engine_kind last, so a test can tell this raw text from the
// compacted schema.
inline const std::string kEmployeesSchema =
    R"({"tables":[{"name":"employees","columns":[{"name":"id","data_type":"INTEGER","nullable":false},)"
    R"({"name":"name","data_type":"VARCHAR","nullable":true}]}],"engine_kind":"local_filesystem"})";

// A reply in the shape the generator accepts: prose, one fenced block and a chart tag. Tests also
// use it as the expected answer.
inline std::string sql_reply(const std::string& sql) { return "Here you go:\n```sql\n" + sql + "\n```\n[CHART_TYPE: table]"; }

class Nl2SqlFixture : public LlmFixture {
protected:
    // Builds the runtime on first use and returns the same one afterwards, so with_kb matters just
    // in the first call of a test.
    AppRuntime& app(bool with_kb = true) {
        if (!runtime_) {
            state_ = make_state();
            state_->config().set(config_for("ollama", "llama3"));
            runtime_ = build_app_runtime(&sink_, state_);
            if (with_kb) runtime_->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
        }
        return *runtime_;
    }
    void configure(const std::function<void(LlmConfig&)>& change) {
        // Makes sure state_ exists before its configuration is copied, changed and written back.
        app();
        LlmConfig c = state_->config().get();
        change(c);
        state_->config().set(c);
    }
    Json ok(const std::string& name, const Json& args) { return call_ok(*app().dispatcher, name, args); }
    std::string error(const std::string& name, const Json& args) { return call_error(*app().dispatcher, name, args); }

    LlmProviderFake& model() { return fake(Kind::Ollama); }
    // Queues one successful response; a test scripts one for each attempt it expects.
    void reply(const std::string& text) { model().script_chat({200, model().chat_reply(text)}); }
    // The body of the n-th request the model received.
    Json sent(size_t n) { return Json::parse(model().requests().at(n).body); }
    std::string system_prompt(size_t n) { return sent(n)["messages"][0]["content"]; }

    // Dereferences the result, so the query must yield a number, as COUNT does.
    int64_t count(const std::string& sql) { return *kb().acquire()->query_int(sql); }

    // Declared before runtime_, which is handed its address, so the sink outlives the runtime on
    // destruction.
    RecordingSink sink_;
    std::shared_ptr<LlmState> state_;
    std::unique_ptr<AppRuntime> runtime_;
};

}  // namespace varnoth::testing
