// The world the robustness checks run commands in: a folder of the test's own (HOME, the XDG
// folders, TMPDIR and the working directory point into it), a knowledge base in it, every endpoint
// a command could reach pointed at a closed loopback port, and distinctive secrets planted where
// the application keeps them.
#pragma once
#include "app/app_state.hpp"
#include "dispatch/command_registry.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/event_sink.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_state.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnoth::robustness {

// The planted secrets: no answer, event or log line may ever carry one of them.
struct PlantedSecrets {
    std::string postgres_password = "pg-Secret-7f3a9c1e-robustness";
    std::string trino_password = "trino-Secret-b2d4e6f8-robustness";
    std::string run_target_key = "rt-Secret-0a1b2c3d-robustness";
    std::string llm_key = "sk-llm-Secret-9e8d7c6b-robustness";
    // Given to every argument that carries a secret (passwords, keys, tokens of engine settings).
    std::string argument_secret = "arg-Secret-5a6b7c8d-robustness";
};

// The profile keys and workspace the harness plants; string arguments are given these so commands
// reach the planted rows and secrets.
inline constexpr const char* kPlantedProfile = "robust_pg";
inline constexpr const char* kPlantedTrinoProfile = "robust_trino";
inline constexpr const char* kPlantedRunTarget = "robust_target";
// An agent run with two steps, so that run ids reach a run view.
inline constexpr const char* kPlantedRun = "robust_run";

class Workbench {
public:
    // Makes the folder below `parent` and points the process environment into it.
    explicit Workbench(const std::filesystem::path& parent);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path knowledge_base_file() const { return folder_ / "kb" / "knowledge.db"; }
    std::filesystem::path llm_settings_file() const { return folder_ / "home" / ".varnoth_llm.json"; }
    std::filesystem::path working_directory() const { return folder_ / "cwd"; }
    std::filesystem::path logs() const { return folder_ / "logs"; }
    const PlantedSecrets& secrets() const { return secrets_; }

private:
    std::filesystem::path folder_;
    PlantedSecrets secrets_;
};

// Records every event emitted to the page, as text.
class RecordedEvents : public EventSink {
public:
    void emit(std::string_view event, const Json& payload) override;
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// The application built inside one child process over the workbench's knowledge base: an
// in-memory keychain holding the planted secrets, the LLM state with its planted key, and the
// dispatcher over a registry whose handlers (of either form) report the argument keys they read.
class ChildApp {
public:
    ChildApp(const Workbench& bench, const std::function<void(CommandRegistry&)>& register_commands);

    const Dispatcher& dispatcher() const { return *dispatcher_; }
    const std::string& workspace_id() const { return workspace_id_; }
    // A query job submitted when the child started, so that job ids reach a job's result.
    const std::string& job_id() const { return job_id_; }
    RecordedEvents& events() { return events_; }
    // The keys the handler of the last call asked for, in order.
    std::vector<std::string> take_keys_read();

private:
    std::shared_ptr<SecretStore> keychain_;
    std::shared_ptr<LlmState> llm_;
    std::unique_ptr<AppState> app_;
    CommandRegistry registry_;
    std::unique_ptr<Dispatcher> dispatcher_;
    RecordedEvents events_;
    std::string workspace_id_;
    std::string job_id_;
    std::mutex keys_mutex_;
    std::vector<std::string> keys_read_;
};

// Builds the knowledge base with its planted rows; run once, in a child, before the commands.
void prepare_knowledge_base(const Workbench& bench);

// "ok", or what PRAGMA integrity_check (or the opening sequence) reported.
std::string check_knowledge_base(const std::filesystem::path& file);

}  // namespace varnoth::robustness
