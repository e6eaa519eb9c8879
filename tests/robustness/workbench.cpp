#include "workbench.hpp"

#include "common/worker_pool.hpp"
#include "dispatch/args.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/desktop_keychain.hpp"
#include "llm/llm_settings_store.hpp"
#include "dispatch/command_table.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pool.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/secret_store.hpp"
#include "sessions/query_jobs.hpp"

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace varnoth::robustness {
namespace {

namespace fs = std::filesystem;

// Nothing answers here: a command that tries to reach a peer fails at once, on this machine.
constexpr const char* kClosedHttp = "http://127.0.0.1:9";
constexpr const char* kClosedHost = "127.0.0.1:9";
constexpr const char* kWorkspaceName = "Robustness";

void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

fs::path made(const fs::path& dir) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    return dir;
}

void point_environment_into(const fs::path& folder) {
    set("HOME", made(folder / "home"));
    set("XDG_DATA_HOME", made(folder / "xdg" / "data"));
    set("XDG_CONFIG_HOME", made(folder / "xdg" / "config"));
    set("XDG_CACHE_HOME", made(folder / "xdg" / "cache"));
    set("XDG_STATE_HOME", made(folder / "xdg" / "state"));
    set("XDG_RUNTIME_DIR", made(folder / "xdg" / "runtime"));
    set("TMPDIR", made(folder / "tmp"));
    set("CLOUDSDK_CONFIG", made(folder / "home" / "gcloud"));
    set("AWS_SHARED_CREDENTIALS_FILE", folder / "home" / "aws-credentials");
    set("AWS_CONFIG_FILE", folder / "home" / "aws-config");
    made(folder / "cwd");
    made(folder / "kb");
    made(folder / "logs");

    for (const char* name : {"AWS_ENDPOINT_URL", "STORAGE_EMULATOR_HOST", "http_proxy", "https_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        set(name, kClosedHttp);
    for (const char* name : {"GCE_METADATA_HOST", "GCE_METADATA_IP"}) set(name, kClosedHost);
    set("AWS_EC2_METADATA_DISABLED", "true");
    set("NO_GCE_CHECK", "True");
    // A command that opens a URL runs this instead of the desktop browser.
    set("VARNOTH_OPENER", "/bin/true");
    for (const char* name : {"NO_PROXY", "no_proxy", "GOOGLE_APPLICATION_CREDENTIALS", "AWS_ACCESS_KEY_ID",
                             "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE", "VARNOTH_AUTH0_DOMAIN",
                             "VARNOTH_AUTH0_CLIENT_ID", "VARNOTH_LOCAL_LLM_MODEL_PATH", "VARNOTH_LOCAL_LLM_MODEL",
                             "VARNOTH_LOCAL_GEMMA_WEIGHTS", "VARNOTH_TEST_PG_HOST", "VARNOTH_TEST_PG_PORT"})
        ::unsetenv(name);
}

std::optional<std::string> workspace_named(const KnowledgeBase& kb, std::string_view name) {
    auto same = [&](const std::string& other) {
        return std::equal(other.begin(), other.end(), name.begin(), name.end(),
                          [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    };
    for (const auto& row : kb.list_workspaces())
        if (same(row.name)) return row.workspace_id;
    return std::nullopt;
}

// The workspace the planted rows belong to (names are unique without regard to case, and a
// command may have renamed it); made again when a command deleted it. Two children may both find
// it missing: the one whose creation fails takes the other's.
std::string planted_workspace(const KnowledgeBase& kb) {
    if (auto found = workspace_named(kb, kWorkspaceName)) return *found;
    try {
        return kb.create_workspace(kWorkspaceName, std::nullopt, std::nullopt).workspace_id;
    } catch (const std::exception&) {
        if (auto found = workspace_named(kb, kWorkspaceName)) return *found;
        throw;
    }
}

void plant_rows(const KnowledgeBase& kb, const std::string& workspace) {
    kb.set_active_workspace(workspace);
    kb.upsert_connection_profile(workspace, kPlantedProfile, "Robust PG", "postgres",
                                 R"({"host":"127.0.0.1","port":9,"database":"robust","user":"robust"})", true);
    kb.upsert_connection_profile(workspace, kPlantedTrinoProfile, "Robust Trino", "trino",
                                 R"({"host":"127.0.0.1","port":9,"user":"robust","catalog":"c","schema":"s"})",
                                 true);
    if (!memory::get_agent_run(kb, kPlantedRun)) {
        memory::create_agent_run(kb, kPlantedRun, "Robust goal", "robust-signature", "analysis", true);
        for (int64_t index : {0, 1})
            memory::upsert_agent_step(kb, kPlantedRun,
                                      {index, "Robust step", "sql_query", R"({"sql":"select 1"})", "pending", true});
    }
}

// The handler, noting the argument keys it read whether it answered or threw.
template <class Handler>
Handler noting_keys(Handler inner, std::function<void(const Args&)> note) {
    return [inner = std::move(inner), note = std::move(note)](const CommandContext& ctx, const Args& args) {
        try {
            auto answer = inner(ctx, args);
            note(args);
            return answer;
        } catch (...) {
            note(args);
            throw;
        }
    };
}

// A job that has ended, so that its result is what a later poll reads; empty when none could start.
std::string finished_job(const AppState& app) {
    try {
        const std::string id = submit_query_execution_job(app, "SELECT 1", std::nullopt).job_id;
        for (int wait = 0; wait < 200; ++wait) {
            auto job = get_query_execution_job(app, id);
            if (!job || job->finished()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return id;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

Workbench::Workbench(const fs::path& parent) {
    fs::create_directories(parent);
    std::string tmpl = (parent / "robustness-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + parent.string());
    folder_ = tmpl;
    point_environment_into(folder_);
}

Workbench::~Workbench() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void RecordedEvents::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::vector<std::string> RecordedEvents::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

ChildApp::ChildApp(const Workbench& bench, const std::function<void(CommandRegistry&)>& register_commands)
    : keychain_(std::make_shared<InMemoryKeychain>()) {
    const auto& secrets = bench.secrets();
    auto kb = std::make_shared<KnowledgeBase>(KnowledgeBase::init(bench.knowledge_base_file()));
    // A command running in another child may delete the workspace meanwhile: plant again.
    for (int attempt = 1;; ++attempt) {
        try {
            workspace_id_ = planted_workspace(*kb);
            plant_rows(*kb, workspace_id_);
            break;
        } catch (const std::exception&) {
            if (attempt == 5) throw;
        }
    }
    save_credential_secret(*keychain_, workspace_id_, kPlantedProfile,
                           Json({{"password", secrets.postgres_password}}).dump());
    save_credential_secret(*keychain_, workspace_id_, kPlantedTrinoProfile,
                           Json({{"password", secrets.trino_password}}).dump());
    memory::WorkspaceSecrets(keychain_).put("run_targets", workspace_id_, kPlantedRunTarget, secrets.run_target_key);
    keychain_->set(llm_key_service(), llm_key_account(bench.llm_settings_file()), secrets.llm_key);
    use_keychain(keychain_);

    LlmStateOptions options;
    options.settings_file = bench.llm_settings_file();
    options.keychain = keychain_;
    options.endpoints = {kClosedHttp, kClosedHttp, kClosedHttp};
    options.chat_timeout = options.probe_timeout = options.connect_timeout = std::chrono::seconds(5);
    llm_ = std::make_shared<LlmState>(options);

    app_ = AppState::create();
    app_->knowledge_base->set(kb);

    CommandRegistry real;
    register_commands(real);
    auto note = [this](const Args& args) {
        std::lock_guard lock(keys_mutex_);
        keys_read_ = args.keys_read();
    };
    const auto table = command_table();
    for (size_t i = 0; i < table.size(); ++i) {
        if (const CommandHandler* handler = real.handler(i)) {
            if (real.runs_on_own_thread(i))
                registry_.add_on_own_thread(table[i].name, noting_keys(*handler, note));
            else
                registry_.add(table[i].name, noting_keys(*handler, note));
        } else if (const TextCommandHandler* text = real.text_handler(i)) {
            registry_.add_text(table[i].name, noting_keys(*text, note));
        }
    }
    dispatcher_ = std::make_unique<Dispatcher>(registry_, CommandContext{app_.get(), llm_.get(), &events_},
                                               runtime_pool());
    job_id_ = finished_job(*app_);
}

std::vector<std::string> ChildApp::take_keys_read() {
    std::lock_guard lock(keys_mutex_);
    return std::exchange(keys_read_, {});
}

void prepare_knowledge_base(const Workbench& bench) {
    auto kb = KnowledgeBase::init(bench.knowledge_base_file());
    plant_rows(kb, planted_workspace(kb));
    // The key belongs in the keychain; the file holds the rest of the record.
    LlmConfig config;
    config.provider = "openai";
    config.base_url = kClosedHttp;
    config.model = "robust-model";
    InMemoryKeychain unused;
    save_llm_settings(bench.llm_settings_file(), unused, config, {});
}

std::string check_knowledge_base(const fs::path& file) {
    try {
        auto kb = KnowledgeBase::init(file);
        auto result = kb.pool()->acquire()->query_text("PRAGMA integrity_check");
        return result.value_or("no answer from integrity_check");
    } catch (const std::exception& e) {
        return std::string("the knowledge base did not open: ") + e.what();
    }
}

}  // namespace varnoth::robustness
