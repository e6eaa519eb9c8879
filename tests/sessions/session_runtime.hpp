// The built runtime with a fresh knowledge base (one workspace, made active) and an in-memory
// keychain; commands are invoked exactly as the page invokes them.
#pragma once
#include "app/app_runtime.hpp"
#include "dispatch_fixture.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/desktop_keychain.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"
#include "recording_sink.hpp"
#include "sessions/query_jobs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace varnoth::testing {

class SessionRuntime {
public:
    explicit SessionRuntime(bool with_knowledge_base = true,
                            std::shared_ptr<SecretStore> keychain = std::make_shared<InMemoryKeychain>())
        : keychain_(std::move(keychain)), runtime_(build_app_runtime(&events_)) {
        use_keychain(keychain_);
        if (!with_knowledge_base) return;
        kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db"));
        workspace_ = kb_->create_workspace("Main", std::nullopt, std::nullopt).workspace_id;
        kb_->set_active_workspace(workspace_);
        runtime_->app->knowledge_base->set(kb_);
    }

    Json ok(const std::string& name, const Json& args = Json::object()) const {
        return call_ok(*runtime_->dispatcher, name, args);
    }
    std::string error(const std::string& name, const Json& args = Json::object()) const {
        return call_error(*runtime_->dispatcher, name, args);
    }
    // The answer of a call that may succeed or fail, as the page gets it.
    Answer answer(const std::string& name, const Json& args = Json::object()) const {
        return call(*runtime_->dispatcher, name, args.dump());
    }
    // The error of a call whose argument text is given as it stands (keys given twice, say).
    std::string raw_error(const std::string& name, const std::string& payload) const {
        Answer answer = call(*runtime_->dispatcher, name, payload);
        EXPECT_FALSE(answer.ok) << name << " answered " << answer.body;
        return answer.body;
    }

    // Polls the result command as the page does until the job is final (at most 20 s).
    Json poll(const std::string& job_id) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            Json view = ok("get_query_execution_result", {{"jobId", job_id}});
            std::string status = view.is_object() ? view["status"].get<std::string>() : "";
            if (status == "completed" || status == "failed" || status == "canceled") return view;
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "job " << job_id << " still " << status;
                return view;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Checkpoint names, newest first.
    std::vector<std::string> checkpoints(const std::string& job_id) const {
        std::vector<std::string> names;
        for (const auto& row : ok("list_query_job_checkpoints", {{"jobId", job_id}}))
            names.push_back(row["checkpoint_name"].get<std::string>() + ":" + row["status"].get<std::string>());
        return names;
    }

    // The runner writes a transition's rows after the registry shows it: wait for them.
    void wait_for_checkpoints(const std::string& job_id, size_t count) const {
        for (int i = 0; i < 2000 && checkpoints(job_id).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Saves a profile of the active workspace, with its secret when one is given.
    void save_profile(const std::string& key, const std::string& provider, const Json& config,
                      const std::optional<Json>& secret = std::nullopt, const std::string& label = "Label") const {
        kb_->upsert_connection_profile(workspace_, key, label, provider, config.dump(), secret.has_value());
        if (secret) save_credential_secret(*keychain_, workspace_, key, secret->dump());
    }

    AppState& app() const { return *runtime_->app; }
    // Every event the commands emitted to the page.
    const RecordingSink& events() const { return events_; }
    KnowledgeBase& kb() const { return *kb_; }
    SecretStore& keychain() const { return *keychain_; }
    // The knowledge base's file; its -wal and -shm files sit beside it.
    std::filesystem::path kb_file() const { return dir_ / "knowledge.db"; }
    const std::string& workspace() const { return workspace_; }

private:
    TempDir dir_;
    RecordingSink events_;  // before the runtime, which keeps its address
    std::shared_ptr<SecretStore> keychain_;
    std::unique_ptr<AppRuntime> runtime_;
    std::shared_ptr<KnowledgeBase> kb_;
    std::string workspace_;
};

}  // namespace varnoth::testing
