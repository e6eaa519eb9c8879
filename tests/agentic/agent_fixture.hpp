// Agent-run tests: one runtime whose model provider is a loopback Ollama fake (prompt cache off, so
// every prompt reaches the fake; an unscripted prompt gets "ok", which no caller accepts), a fresh
// knowledge base per test and an embedded engine over a small folder.
#pragma once
#include "app/app_runtime.hpp"
#include "dispatch_fixture.hpp"
#include "fakes/llm_provider_fake.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace varnoth::testing {

using fakes::LlmProviderFake;

class AgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (runtime_) return;
        static TempDir home;
        fake_ = new LlmProviderFake(LlmProviderFake::Kind::Ollama);
        LlmStateOptions options;
        options.settings_file = home / "llm.json";
        options.keychain = std::make_shared<InMemoryKeychain>();
        options.chat_timeout = std::chrono::seconds(5);
        auto llm = std::make_shared<LlmState>(options);
        LlmConfig config;
        config.provider = "ollama";
        config.model = "llama3";
        config.base_url = fake_->base_url();
        config.enable_prompt_cache = false;
        llm->config().set(config);
        runtime_ = build_app_runtime(nullptr, llm).release();
    }
    void SetUp() override {
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
        runtime_->app->knowledge_base->set(kb_);
        baseline_ = fake_->request_count();
    }
    void TearDown() override {
        runtime_->app->knowledge_base->set(nullptr);
        runtime_->app->active_engine->set(nullptr);
    }

    static Json ok(const std::string& name, const Json& args = Json::object()) {
        return call_ok(*runtime_->dispatcher, name, args);
    }
    static std::string error(const std::string& name, const Json& args = Json::object()) {
        return call_error(*runtime_->dispatcher, name, args);
    }
    // The next model reply.
    static void reply(const std::string& text) { fake_->script_chat({200, fake_->chat_reply(text)}); }
    // Model requests made since the test began, oldest first.
    std::vector<LlmProviderFake::Recorded> model_requests() const {
        auto all = fake_->requests();
        return {all.begin() + static_cast<long>(baseline_), all.end()};
    }

    // An embedded engine over orders.csv (id, amount: three rows).
    void use_orders_folder() {
        std::ofstream(data_ / "orders.csv") << "id,amount\n1,10\n2,20\n3,30\n";
        ok("configure_local_engine", {{"path", data_.path().string()}});
    }
    static std::string director_plan(const std::vector<Json>& tools) {
        return Json{{"lane", "sql_bi"}, {"reasoning", "plan"}, {"planned_tools", Json(tools)},
                    {"spawn_subagents", false}, {"subagent_goals", Json::array()}}
            .dump();
    }
    static Json tool(const std::string& name, const Json& overrides = Json::object()) {
        return {{"tool", name}, {"rationale", "r"}, {"input_overrides", overrides}};
    }
    static Json create(const std::string& goal, bool approval = false, const std::string& schema = kSchema) {
        return ok("create_agent_run",
                  {{"request", {{"goal", goal}, {"schema_json", schema}, {"require_human_approval", approval}}}});
    }
    static Json step(const std::string& run_id, const std::string& schema = kSchema) {
        return ok("execute_agent_next_step", {{"request", {{"run_id", run_id}, {"schema_json", schema}}}});
    }
    // A person's approval of a step, naming it as the run view shows it now.
    static Json step_approval(const std::string& run_id, std::int64_t index) {
        Json request = {{"run_id", run_id}, {"step_index", index}, {"approved", true}};
        const Json view = ok("get_agent_run", {{"runId", run_id}});
        for (const auto& s : view["steps"])
            if (s["step_index"] == index) request["tool_name"] = s["tool_name"], request["input_json"] = s["input_json"];
        return {{"request", request}};
    }
    // A run whose plan is the one tool, advanced one step.
    static Json run_tool(const std::string& name, const Json& input, const std::string& schema = kSchema) {
        reply(director_plan({tool(name, input)}));
        return step(create("q", false, schema)["run_id"], schema);
    }
    // The stored output and the result record of a step of a view.
    static Json output_of(const Json& view, size_t i = 0) {
        return Json::parse(view["steps"][i]["output_json"].get<std::string>());
    }
    static Json record_of(const Json& view, size_t i = 0) {
        return Json::parse(view["steps"][i]["artifacts"][1]["payload_json"].get<std::string>());
    }
    // The tool names of a run view's steps, in step order.
    static std::vector<std::string> tools_of(const Json& view) {
        std::vector<std::string> out;
        for (const auto& s : view["steps"]) out.push_back(s["tool_name"]);
        return out;
    }
    // The event types of a run view, oldest first.
    static std::vector<std::string> event_types(const Json& view) {
        std::vector<std::string> out;
        for (const auto& e : view["events"]) out.push_back(e["event_type"]);
        return out;
    }
    std::int64_t count(const std::string& sql) {
        auto conn = kb_->acquire();
        return conn->query_int(sql).value_or(-1);
    }

    static inline const std::string kSchema =
        R"({"tables":[{"name":"orders","columns":[{"name":"id","data_type":"BIGINT"},{"name":"amount","data_type":"BIGINT"}]}]})";
    static inline AppRuntime* runtime_ = nullptr;
    static inline LlmProviderFake* fake_ = nullptr;
    size_t baseline_ = 0;
    TempDir dir_;
    TempDir data_;
    std::shared_ptr<KnowledgeBase> kb_;
};

}  // namespace varnoth::testing
