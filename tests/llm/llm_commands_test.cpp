/*
 * Drives the LLM settings, usage, budget, model list and connection test commands through the
 * application's dispatcher, with fake providers and a replaceable keychain behind them. A setting
 * can live in three places: the memory of an LlmState, the settings file and the keychain. The
 * tests change one of them through a command and then read the others to see what moved. The
 * fixture builds its application at the first command and keeps it, so a test chooses its keychain
 * before that command or builds a second state from the fixture's options. Usage and budget tests
 * put rows straight into the knowledge base that the commands read.
 */
#include "app/app_runtime.hpp"
#include "dispatch_fixture.hpp"
#include "identity/secret_service_keychain.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_settings_store.hpp"
#include "llm_fixture.hpp"
#include "memory/connection.hpp"
#include "signin/scoped_env.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

namespace varnoth::testing {
namespace {

// The four fields here are enough for a save; the budget and cache settings it leaves out are
// filled with defaults. Tests change a copy, since the constant is shared.
const Json kNewConfig = Json::parse(R"({"provider":"openai","base_url":"","model":"gpt-4o","api_key":"sk-new"})");

// Adds the commands, the settings file and the keychain entry to the LLM fixture, so that a test
// can act through one and check the others.
class LlmCommandsTest : public LlmFixture {
protected:
    // The application around an LlmState whose providers are the fakes; the knowledge base is open.
    AppRuntime& app(bool with_kb = true) {
        // Built on first use, so a test can still replace `keychain_` beforehand. Later calls
        // return the same runtime and ignore `with_kb`: a test without a knowledge base must call
        // `app(false)` before its first command.
        if (!runtime_) {
            state_ = make_state();
            runtime_ = build_app_runtime(nullptr, state_);
            if (with_kb) runtime_->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
        }
        return *runtime_;
    }
    // Goes through `app()`, so a first call made here also builds the application, with the
    // knowledge base open.
    Json ok(const std::string& name, const Json& args = Json::object()) { return call_ok(*app().dispatcher, name, args); }
    std::string error(const std::string& name, const Json& args = Json::object()) {
        return call_error(*app().dispatcher, name, args);
    }
    // Reads the file afresh at each call. A file that does not exist reads as empty text, not as
    // an error.
    std::string file_text() const {
        std::ifstream in(settings_file());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the whole content. The stream is a temporary, so the text is flushed and the file
    // closed before the next statement reads it.
    void write_file(const std::string& text) const { std::ofstream(settings_file()) << text; }
    // Asks whatever `keychain_` points to now, bypassing the application. The account is derived
    // from the settings path, so the entry belongs to that one file.
    std::optional<std::string> keychain_key() { return keychain_->get(llm_key_service(), llm_key_account(settings_file())); }
    // A save that worked answers with JSON null; warnings about a partly failed save come back as
    // errors instead and are checked with `error`.
    void save(Json config) { EXPECT_TRUE(ok("update_llm_config", {{"newConfig", config}}).is_null()); }

    // Null until `app()` has run, directly or through a command, so a test must issue one before
    // it reads the state.
    std::shared_ptr<LlmState> state_;
    std::unique_ptr<AppRuntime> runtime_;
};

TEST_F(LlmCommandsTest, KeyIsMaskedKeptClearedAndNeverWrittenToTheFile) {
    // With no key stored the page gets an empty string, not the mask, which lets it tell "no key"
    // from "key hidden".
    EXPECT_EQ(ok("get_llm_config")["api_key"], "");
    save(kNewConfig);
    EXPECT_EQ(ok("get_llm_config")["api_key"], "********");
    EXPECT_EQ(keychain_key(), "sk-new");
    EXPECT_EQ(state_->config().get().api_key, "sk-new");
    EXPECT_EQ(file_text().find("sk-new"), std::string::npos);
    // The field stays in the file with an empty value. This also shows that the file was written,
    // which the search for the key alone would not.
    EXPECT_NE(file_text().find(R"("api_key": "")"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
    // The mask keeps only the permission bits, dropping the file type: the owner may read and
    // write, others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    Json masked = kNewConfig;
    masked["api_key"] = "********";
    save(masked);
    EXPECT_EQ(keychain_key(), "sk-new");
    // Seven asterisks, nine, and eight with a trailing space are taken as typed keys: the mask is
    // matched whole, with no trimming.
    for (const char* literal : {"*******", "*********", "******** "}) {
        masked["api_key"] = literal;
        save(masked);
        EXPECT_EQ(state_->config().get().api_key, literal);
    }
    // An empty key is the request to clear. It removes the keychain entry too, where the mask
    // would have kept it.
    masked["api_key"] = "";
    save(masked);
    EXPECT_EQ(ok("get_llm_config")["api_key"], "");
    EXPECT_EQ(keychain_key(), std::nullopt);
}

TEST_F(LlmCommandsTest, SaveClampsAndWritesTheFileFormat) {
    // The values sit outside their limits or on an edge. A budget of 0 becomes 1.0, a threshold of
    // 1.5 becomes 1.0, 200000 tokens become 128000 and 0 calls become 1, while a cache lifetime of
    // 0 is allowed and stays 0.
    Json config = kNewConfig;
    config["planner_model"] = nullptr;
    config["daily_budget_usd"] = 0;
    config["budget_alert_threshold"] = 1.5;
    config["per_query_max_tokens"] = 200000;
    config["per_session_max_calls"] = 0;
    config["prompt_cache_ttl_seconds"] = 0;
    config["unknown_key"] = "dropped";
    save(config);
    // Compares the full text, which fixes field order, two-space indentation, `1.0` rather than
    // `1` for amounts, and no newline at the end. Fields not sent appear with their defaults, and
    // the unknown one is gone.
    EXPECT_EQ(file_text(),
              "{\n  \"provider\": \"openai\",\n  \"base_url\": \"\",\n  \"model\": \"gpt-4o\",\n  \"api_key\": \"\",\n"
              "  \"planner_model\": null,\n  \"daily_budget_usd\": 1.0,\n  \"budget_alert_threshold\": 1.0,\n"
              "  \"per_query_max_tokens\": 128000,\n  \"per_session_max_calls\": 1,\n"
              "  \"enforce_budget_hard_limit\": false,\n  \"enable_prompt_cache\": true,\n"
              "  \"prompt_cache_ttl_seconds\": 0,\n  \"enable_context_reuse\": true,\n"
              "  \"context_reuse_ttl_seconds\": 1800,\n  \"context_reuse_max_messages\": 12\n}");
    // The page must show the clamped values as well, so that memory and file agree without a
    // restart.
    const Json page = ok("get_llm_config");
    EXPECT_EQ(page["daily_budget_usd"], 1.0);
    EXPECT_EQ(page["per_query_max_tokens"], 128000);

    // A missing `api_key` is refused rather than read as empty, since empty would mean clearing
    // the stored key. The refused call leaves the configuration in force as it was.
    Json bad = kNewConfig;
    bad.erase("api_key");
    EXPECT_EQ(error("update_llm_config", {{"newConfig", bad}}),
              "invalid args `newConfig` for command `update_llm_config`: missing field `api_key`");
    EXPECT_EQ(state_->config().get().daily_budget_usd, 1.0);
}

TEST_F(LlmCommandsTest, KeyInTheFileMovesToTheKeychainAtLoad) {
    const std::string with_key = R"({"provider":"openai","base_url":"","model":"gpt-4o","api_key":"sk-file"})";
    // `stored` is what the keychain holds before the load, `key_in_force` what the load must
    // return, and `file_rewritten` whether the key must have left the file.
    struct Case {
        const char* label;
        std::shared_ptr<SecretStore> keychain;
        std::optional<std::string> stored;
        std::string key_in_force;
        bool file_rewritten;
    };
    const std::vector<Case> cases = {
        {"keychain empty: the file's key moves", std::make_shared<InMemoryKeychain>(), std::nullopt, "sk-file", true},
        {"keychain holds one: it wins", std::make_shared<InMemoryKeychain>(), "sk-chain", "sk-chain", true},
        {"keychain fails: the file stays", std::make_shared<FailingKeychain>(), std::nullopt, "sk-file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Written again for each case, because a load that moves the key rewrites the file.
        write_file(with_key);
        if (c.stored) c.keychain->set(llm_key_service(), llm_key_account(settings_file()), *c.stored);
        LlmConfig loaded = load_llm_settings(settings_file(), *c.keychain);
        EXPECT_EQ(loaded.api_key, c.key_in_force);
        // Checks both directions: the key is gone from the file exactly when a rewrite is
        // expected. With the failing keychain it must still be there, as the file then holds the
        // only lasting copy.
        EXPECT_EQ(file_text().find("sk-file") == std::string::npos, c.file_rewritten);
        if (c.file_rewritten) {
            // In the first case the keychain gains `sk-file`; in the second it still holds
            // `sk-chain`, so the file's key did not overwrite it.
            EXPECT_EQ(c.keychain->get(llm_key_service(), llm_key_account(settings_file())), c.key_in_force);
            // The rewrite takes out the key only; the other settings must survive it.
            EXPECT_EQ(LlmConfig::parse(file_text()).model, "gpt-4o");
        }
    }
}

TEST_F(LlmCommandsTest, FailedSavesSayWhatWasNotSavedAndKeepTheValuesForTheRun) {
    // Replaced before the first command, because the state takes its keychain when `app()` builds
    // it.
    keychain_ = std::make_shared<FailingKeychain>();
    EXPECT_EQ(error("update_llm_config", {{"newConfig", kNewConfig}}),
              "LLM settings saved to " + settings_file().string() +
                  ", but API key not saved to the keychain (the desktop keychain is not reachable); the key is kept "
                  "for this run only");
    // The command answered with an error, yet the new settings are in force and in the file. The
    // key alone is missing there: it is not written to the file as a fallback.
    EXPECT_EQ(ok("get_llm_config")["model"], "gpt-4o");
    EXPECT_EQ(file_text().find("sk-new"), std::string::npos);
    EXPECT_EQ(LlmConfig::parse(file_text()).model, "gpt-4o");

    // Clearing that key asks the keychain to remove it, and says it could not.
    Json cleared = kNewConfig;
    cleared["api_key"] = "";
    EXPECT_EQ(error("update_llm_config", {{"newConfig", cleared}}),
              "LLM settings saved to " + settings_file().string() +
                  ", but the old API key could not be removed from the keychain (the desktop keychain is not reachable)");

    // A home that cannot be written (root ignores permission bits, so the folder is missing).
    keychain_ = std::make_shared<InMemoryKeychain>();
    LlmStateOptions o = options();
    // A second state is needed for another path, since the fixture's application keeps the one it
    // was built with.
    o.settings_file = home_ / "gone" / ".varnoth_llm.json";
    auto state = std::make_shared<LlmState>(o);
    auto runtime = build_app_runtime(nullptr, state);
    const std::string message = call_error(*runtime->dispatcher, "update_llm_config", {{"newConfig", kNewConfig}});
    // `rfind` with position 0 tests for a prefix. The text after "not saved" is left open.
    EXPECT_EQ(message.rfind("LLM settings kept for this run only: settings file " + o.settings_file.string() + " not saved", 0), 0u)
        << message;
    // The file could not be written, but the run goes on with the new settings.
    EXPECT_EQ(call_ok(*runtime->dispatcher, "get_llm_config")["provider"], "openai");
}

TEST_F(LlmCommandsTest, ASaveWithoutAKeyNeverAsksTheKeychain) {
    // Every keychain call fails here: a provider with no key (Ollama) saves all the same.
    keychain_ = std::make_shared<FailingKeychain>();
    const Json ollama = Json::parse(R"({"provider":"ollama","base_url":"http://127.0.0.1:9","model":"llama3","api_key":""})");
    EXPECT_TRUE(ok("update_llm_config", {{"newConfig", ollama}}).is_null());
    EXPECT_EQ(LlmConfig::parse(file_text()).provider, "ollama");
    // A mask sent while no key is held resolves to an empty key, not to eight literal asterisks.
    // Nothing changes for the keychain, so the save succeeds although each call to it would fail.
    Json masked = ollama;
    masked["model"] = "llama3.1";
    masked["api_key"] = "********";
    EXPECT_TRUE(ok("update_llm_config", {{"newConfig", masked}}).is_null());
    EXPECT_EQ(ok("get_llm_config")["api_key"], "");
    EXPECT_EQ(LlmConfig::parse(file_text()).model, "llama3.1");
}

TEST_F(LlmCommandsTest, AnUnchangedKeyAsksNoKeychainAndKeepsTheStoredKey) {
    // Every keychain call fails: a key saved earlier is held for this run only.
    keychain_ = std::make_shared<FailingKeychain>();
    // Puts `sk-new` into the state's memory only: the file does not carry it and the keychain
    // refused it.
    EXPECT_NE(error("update_llm_config", {{"newConfig", kNewConfig}}).find("the key is kept for this run only"), std::string::npos);
    // The page sends the mask back with Ollama: the save and the test go through, the key stays.
    Json ollama = {{"provider", "ollama"}, {"base_url", fake(Kind::Ollama).base_url()}, {"model", "llama3"}, {"api_key", "********"}};
    save(ollama);
    EXPECT_EQ(LlmConfig::parse(file_text()).provider, "ollama");
    // Changing the provider does not drop the key; the mask kept the one in memory.
    EXPECT_EQ(state_->config().get().api_key, "sk-new");
    // Scripts the answer to the request that the next command sends to the Ollama fake.
    fake(Kind::Ollama).script_list({200, "{}"});
    EXPECT_EQ(ok("test_llm_connection"), "Successfully connected to Ollama!");

    // A key the file still carries, because the keychain could not take it at start, stays there.
    write_file(R"({"provider":"openai","base_url":"","model":"gpt-4o","api_key":"sk-file"})");
    // A new state loads the file just written. With the failing keychain it takes `sk-file` from
    // there and leaves it in place.
    auto state = std::make_shared<LlmState>(options());
    auto runtime = build_app_runtime(nullptr, state);
    EXPECT_TRUE(call_ok(*runtime->dispatcher, "update_llm_config", {{"newConfig", ollama}}).is_null());
    EXPECT_EQ(LlmConfig::parse(file_text()).provider, "ollama");
    // Yet another state reads the file from the start, which shows that the save wrote `sk-file`
    // back. Had the save blanked the field, the key would be lost at the next start.
    EXPECT_EQ(LlmState(options()).config().get().api_key, "sk-file");

    // With a keychain, an unchanged key is neither rewritten nor removed; a typed one replaces it.
    keychain_ = std::make_shared<InMemoryKeychain>();
    // Stored before the state is built, so the load finds a key in the keychain, prefers it and
    // removes `sk-file` from the file.
    keychain_->set(llm_key_service(), llm_key_account(settings_file()), "sk-chain");
    state = std::make_shared<LlmState>(options());
    runtime = build_app_runtime(nullptr, state);
    EXPECT_EQ(file_text().find("sk-file"), std::string::npos);
    // Changes the entry behind the state's back, which still holds `sk-chain`. If the save rewrote
    // an unchanged key, `sk-chain` would return here; if it removed it, the entry would be gone.
    keychain_->set(llm_key_service(), llm_key_account(settings_file()), "sk-elsewhere");
    EXPECT_TRUE(call_ok(*runtime->dispatcher, "update_llm_config", {{"newConfig", ollama}}).is_null());
    EXPECT_EQ(keychain_key(), "sk-elsewhere");
    EXPECT_EQ(file_text().find("sk-chain"), std::string::npos);
}

// Makes a file impossible to remove while it lives: immutable as root (who ignores permission
// bits), else by a read-only folder. `held` says whether that could be done here.
class Unremovable {
public:
    // Takes hold at once. Failure does not throw but leaves `held` false, so the caller has to
    // look at it before relying on the effect.
    explicit Unremovable(std::filesystem::path file) : file_(std::move(file)) {
        if (::geteuid() == 0) {
            immutable_ = set_immutable(true);
            held = immutable_;
        } else {
            // Removing a file needs write permission on its folder, not on the file. This
            // therefore blocks the creation of new files in the folder too.
            held = ::chmod(file_.parent_path().c_str(), 0500) == 0;
        }
    }
    // Undoes only what the constructor achieved. Without this the fixture's folder could not be
    // cleaned up after the test.
    ~Unremovable() {
        if (immutable_) set_immutable(false);
        else if (held) ::chmod(file_.parent_path().c_str(), 0700);
    }
    bool held = false;

private:
    // Reads the current flags first and changes a single bit, so the file's other attributes are
    // kept. Returns false if the open or either ioctl fails, for instance on a file system without
    // these flags.
    bool set_immutable(bool on) {
        // Read-only access is enough for both ioctls, and it is still granted on an immutable
        // file, so the destructor can open it to clear the flag.
        const int fd = ::open(file_.c_str(), O_RDONLY);
        int flags = 0;
        // The `&&` chain stops at the first failure, so no ioctl runs on a bad descriptor. The
        // comma expression computes the new flags just before they are set.
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0) ::close(fd);
        return done;
    }
    std::filesystem::path file_;
    bool immutable_ = false;
};

TEST_F(LlmCommandsTest, AStartRemovesTheTemporaryFilesOfKilledSaves) {
    namespace fs = std::filesystem;
    // The states below are given no settings path, so they find the file through HOME; the
    // environment is restored when the test ends.
    ScopedEnv env;
    env.set("HOME", home_.string());
    write_file(R"({"provider":"ollama","base_url":"","model":"kept","api_key":""})");
    // The content is JSON cut off in the middle, as an interrupted write would leave it.
    const auto touch = [&](const std::string& name) { std::ofstream(home_ / name) << "{\"provider\":"; };
    // A leftover is the settings file's name, a dot and six letters or digits.
    for (const char* leftover : {".varnoth_llm.json.a1B2c3", ".varnoth_llm.json.ZZZZZZ"}) touch(leftover);
    // Each name misses that pattern in one way: `backup1` has seven characters, `bak` three,
    // `ab-d_f` has six but with punctuation, one lacks the leading dot and one belongs to another
    // file. `target` is what the link below points to.
    const std::vector<std::string> kept = {".varnoth_llm.json.backup1", ".varnoth_llm.json.bak", ".varnoth_llm.json.ab-d_f",
                                           "varnoth_llm.json.abcdef", ".other.json.abcdef", "target"};
    for (const auto& name : kept) touch(name);
    // The names of this link and the next folder do match, with six characters each, so only their
    // type protects them. Following the link would endanger `target`.
    fs::create_symlink(home_ / "target", home_ / ".varnoth_llm.json.Lnk123");
    fs::create_directory(home_ / ".varnoth_llm.json.dir123");

    // Building the state is what removes the leftovers; reading the model also shows that the real
    // settings file was loaded and not taken for one.
    EXPECT_EQ(LlmState({.keychain = keychain_}).config().get().model, "kept");
    EXPECT_FALSE(fs::exists(home_ / ".varnoth_llm.json.a1B2c3"));
    EXPECT_FALSE(fs::exists(home_ / ".varnoth_llm.json.ZZZZZZ"));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(home_ / name)) << name;
    EXPECT_TRUE(fs::is_symlink(home_ / ".varnoth_llm.json.Lnk123"));
    EXPECT_TRUE(fs::is_directory(home_ / ".varnoth_llm.json.dir123"));
    EXPECT_TRUE(fs::exists(settings_file()));

    // A leftover that cannot be removed is a warn line, and the start goes on.
    touch(".varnoth_llm.json.Stuck1");
    // Must come after the file is created, as a read-only folder would refuse the creation.
    Unremovable stuck(home_ / ".varnoth_llm.json.Stuck1");
    // The checks above have already run, and stderr capture has not begun, so skipping here leaves
    // no capture open.
    if (!stuck.held) GTEST_SKIP() << "no way to make a file unremovable here";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LlmState({.keychain = keychain_}).config().get().model, "kept");
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The message must name the file; the system's reason after the colon is left open, as it
    // differs between the two ways of holding the file.
    EXPECT_NE(logged.find("could not remove the leftover temporary settings file " + (home_ / ".varnoth_llm.json.Stuck1").string() + ": "),
              std::string::npos)
        << logged;
    EXPECT_TRUE(fs::exists(home_ / ".varnoth_llm.json.Stuck1"));
}

TEST_F(LlmCommandsTest, RealDesktopKeychainHoldsTheKey) {
    // Runs only when asked for and when a session bus is there, so an ordinary run does not touch
    // the user's own keyring.
    if (!std::getenv("VARNOTH_TEST_KEYRING") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no test keyring (source scripts/services/keyring.sh; keyring_start)";
    keychain_ = std::make_shared<SecretServiceKeychain>();
    save(kNewConfig);
    EXPECT_EQ(keychain_key(), "sk-new");
    // A fresh state on the same file and keychain. The file holds no key, so the one it reports
    // can only have come from the keyring.
    LlmState reloaded({.settings_file = settings_file(), .keychain = keychain_});
    EXPECT_EQ(reloaded.config().get().api_key, "sk-new");
    // Checks removal and also takes the test's entry out of the real keyring.
    Json cleared = kNewConfig;
    cleared["api_key"] = "";
    save(cleared);
    EXPECT_EQ(keychain_key(), std::nullopt);
}

// Adds one call with fixed counts: 10 prompt tokens, 5 completion tokens and 100 ms. `age` is an
// SQLite time modifier such as `-20 days`, applied to the current time.
void seed_usage(KnowledgeBase& kb, const std::string& model, double cost, int success, const std::string& age) {
    kb.acquire()->execute(
        "INSERT INTO llm_usage_logs (provider, model, operation, prompt_tokens, completion_tokens, total_cost_usd, "
        "success, latency_ms, created_at) VALUES ('openai', ?1, 'generate_sql', 10, 5, ?2, ?3, 100, datetime('now', ?4))",
        {model, cost, success, age});
}

TEST_F(LlmCommandsTest, TokenUsageStatsByPeriod) {
    seed_usage(kb(), "a", 1.0, 1, "-1 minute");
    seed_usage(kb(), "a", 1.0, 0, "-2 minutes");
    seed_usage(kb(), "b", 2.0, 1, "-3 minutes");
    seed_usage(kb(), "c", 1.0, 1, "-25 hours");  // week and month, not today
    seed_usage(kb(), "d", 0.5, 1, "-20 days");
    // The hit count lives in another table than the calls, so it is reported whatever the period.
    kb().acquire()->execute(
        "INSERT INTO llm_decomposition_cache (goal_hash, schema_signature, plan_json, hit_count) VALUES ('g', 's', '{}', 7)");

    const Json today = ok("get_token_usage_stats", {{"period", "today"}});
    // Three rows count as today: 3 x 10 = 30 prompt tokens, 3 x 5 = 15 completion tokens and 1.0 +
    // 1.0 + 2.0 = 4.0 in cost. The failed call is included in tokens and cost. The dump also fixes
    // the order of the fields.
    EXPECT_EQ(today.dump(),
              R"({"period":"today","total_calls":3,"successful_calls":2,"failed_calls":1,"prompt_tokens":30,)"
              R"("completion_tokens":15,"estimated_cost_usd":4.0,"avg_latency_ms":100.0,"decomposition_cache_hits_total":7,)"
              R"("by_model":[{"provider":"openai","model":"a","calls":2,"prompt_tokens":20,"completion_tokens":10,)"
              R"("estimated_cost_usd":2.0,"avg_latency_ms":100.0},{"provider":"openai","model":"b","calls":1,)"
              R"("prompt_tokens":10,"completion_tokens":5,"estimated_cost_usd":2.0,"avg_latency_ms":100.0}]})");
    // No period, a wrong capital and text with an SQL quote all fall back to the week and are
    // reported as such. Its four calls are the two of `a`, `b` and `c`; `d` is too old.
    for (const Json& args : {Json::object(), Json{{"period", "week"}}, Json{{"period", "Today"}}, Json{{"period", "x'--"}}}) {
        const Json week = ok("get_token_usage_stats", args);
        EXPECT_EQ(week["period"], "week") << args.dump();
        EXPECT_EQ(week["total_calls"], 4) << args.dump();
    }
    EXPECT_EQ(ok("get_token_usage_stats", {{"period", "month"}})["total_calls"], 5);

    // SQL sums and averages over no rows are NULL, but the page must receive zeros and an empty
    // list. The 7 cache hits stay, as their table was not touched.
    kb().acquire()->execute("DELETE FROM llm_usage_logs");
    EXPECT_EQ(ok("get_token_usage_stats", {{"period", "today"}}).dump(),
              R"({"period":"today","total_calls":0,"successful_calls":0,"failed_calls":0,"prompt_tokens":0,)"
              R"("completion_tokens":0,"estimated_cost_usd":0.0,"avg_latency_ms":0.0,"decomposition_cache_hits_total":7,"by_model":[]})");
}

TEST_F(LlmCommandsTest, BudgetStatusFlags) {
    app();
    Json config = kNewConfig;
    config["daily_budget_usd"] = 10.0;
    config["budget_alert_threshold"] = 0.8;
    save(config);
    // 8.0 is exactly 0.8 x 10.0, so the daily alert must fire on reaching the threshold, not only
    // beyond it.
    seed_usage(kb(), "a", 8.0, 1, "-1 minute");
    // The session alert uses the same share: 0.8 x 100 calls gives 80, so 79 is the last count
    // without an alert.
    state_->session_call_count().set(79);
    const Json warned = ok("get_llm_budget_status");
    EXPECT_EQ(warned.dump(),
              R"({"daily_budget_usd":10.0,"budget_alert_threshold":0.8,"per_query_max_tokens":16000,)"
              R"("per_session_max_calls":100,"enforce_budget_hard_limit":false,"today_estimated_cost_usd":8.0,)"
              R"("today_calls":1,"session_calls":79,"daily_alert_triggered":true,"session_alert_triggered":false,)"
              R"("hard_limit_reached":false})");
    state_->session_call_count().set(80);
    EXPECT_EQ(ok("get_llm_budget_status")["session_alert_triggered"], true);

    config["enforce_budget_hard_limit"] = true;
    save(config);
    // 8.0 + 2.0 meets the budget of 10.0, and meeting it already counts as reaching the limit.
    seed_usage(kb(), "a", 2.0, 1, "-1 minute");  // exactly the budget
    EXPECT_EQ(ok("get_llm_budget_status")["hard_limit_reached"], true);
    // With spending back at zero, 100 of 100 session calls must trip the hard limit by themselves.
    kb().acquire()->execute("DELETE FROM llm_usage_logs");
    state_->session_call_count().set(100);
    EXPECT_EQ(ok("get_llm_budget_status")["hard_limit_reached"], true);
    // Spending that does not read holds the hard cap, as a call then meets it.
    state_->session_call_count().set(0);
    // Both counters are at zero here, so the true that follows can come only from the renamed
    // table.
    EXPECT_EQ(ok("get_llm_budget_status")["hard_limit_reached"], false);
    kb().acquire()->execute("ALTER TABLE llm_usage_logs RENAME TO llm_usage_logs_gone");
    EXPECT_EQ(ok("get_llm_budget_status")["hard_limit_reached"], true);
}

TEST_F(LlmCommandsTest, WithoutAKnowledgeBase) {
    // Has to be the first use of the application, which would otherwise be built with the
    // knowledge base open.
    app(false);
    Json config = kNewConfig;
    config["daily_budget_usd"] = 0;
    config["per_session_max_calls"] = 0;
    save(config);
    const Json status = ok("get_llm_budget_status");
    EXPECT_EQ(status["daily_budget_usd"], 1.0);
    EXPECT_EQ(status["per_session_max_calls"], 1);
    // With no knowledge base the spending is shown as zero, so the status still answers, while the
    // usage statistics below give an error.
    EXPECT_EQ(status["today_estimated_cost_usd"], 0.0);
    EXPECT_EQ(status["today_calls"], 0);
    EXPECT_EQ(error("get_token_usage_stats", {{"period", "today"}}), "Knowledge base not initialized");
}

// A reply whose body breaks off after its status and headers.
LlmProviderFake::Reply cut_off(int status) { return {status, "", {}, false, true}; }

TEST_F(LlmCommandsTest, ModelLists) {
    using Reply = LlmProviderFake::Reply;
    // Lives to the end of the test, so its port stays reserved while the cases run.
    const fakes::HeldLoopbackPort refused;  // never listens: connections are refused
    struct Case {
        const char* label;
        std::string provider;
        Kind kind;
        std::optional<Reply> reply;  // nothing: no request expected
        std::vector<std::string> names;
        // Only empty or not matters here: any other value is replaced by the key the fakes accept.
        std::string key = "test";
        // Empty selects the Ollama fake's address with a slash added.
        std::string base_url = "";
    };
    // The fallback list tells which path was taken. For OpenAI, a good answer with no usable name
    // gives one model, while a bad status or no key gives three. Kept names sort in descending
    // text order, so `o3-mini` comes before `o1` and `gpt-4o` before `gpt-4-turbo`; `o4-mini`, the
    // embedding model and the numeric id are dropped. For Gemini, `models/embedding-models/x`
    // becomes `embedding-x`.
    const std::vector<Case> cases = {
        {"openai: sorted descending, filtered", "openai", Kind::OpenAi,
         Reply{200, R"({"data":[{"id":"text-embedding-3-small"},{"id":"o1"},{"id":"o4-mini"},{"id":"gpt-4o"},{"id":"gpt-4-turbo"},{"id":"o3-mini"},{"id":5}]})"},
         {"o3-mini", "o1", "gpt-4o", "gpt-4-turbo"}},
        {"openai: nothing kept", "openai", Kind::OpenAi, Reply{200, R"({"data":[{"id":"dall-e-3"}]})"}, {"gpt-4o"}},
        {"openai: bad status", "openai", Kind::OpenAi, Reply{500, "{}"}, {"gpt-4o", "gpt-4-turbo", "gpt-3.5-turbo"}},
        {"openai: not JSON", "openai", Kind::OpenAi, Reply{200, "<html>"}, {"gpt-4o"}},
        {"openai: nested past the reader's limit", "openai", Kind::OpenAi,
         Reply{200, R"({"data":[{"id":"o1"}],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
         {"gpt-4o"}},
        // A status arrived: no failed request, whatever became of the body.
        {"openai: refusal cut off is a bad status", "openai", Kind::OpenAi, cut_off(500),
         {"gpt-4o", "gpt-4-turbo", "gpt-3.5-turbo"}},
        {"openai: good status cut off yields no name", "openai", Kind::OpenAi, cut_off(200), {"gpt-4o"}},
        {"anthropic: refusal cut off is a bad status", "anthropic", Kind::Anthropic, cut_off(401),
         {"claude-3-7-sonnet-20250219", "claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022", "claude-3-opus-20240229"}},
        {"openai: no key, no request", "openai", Kind::OpenAi, std::nullopt, {"gpt-4o", "gpt-4-turbo", "gpt-3.5-turbo"}, ""},
        {"anthropic: claude prefix", "anthropic", Kind::Anthropic,
         Reply{200, R"({"data":[{"id":"claud"},{"id":"claude"},{"id":"claude-3-5-haiku-20241022"}]})"},
         {"claude-3-5-haiku-20241022", "claude"}},
        {"anthropic: bad status", "anthropic", Kind::Anthropic, Reply{403, "{}"},
         {"claude-3-7-sonnet-20250219", "claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022", "claude-3-opus-20240229"}},
        {"gemini: every models/ removed", "gemini", Kind::Gemini,
         Reply{200, R"({"models":[{"name":"models/gemini-2.0-flash"},{"name":"models/embedding-models/x"}]})"},
         {"gemini-2.0-flash", "embedding-x"}},
        {"gemini: bad status", "gemini", Kind::Gemini, Reply{500, ""}, {"gemini-2.5-pro", "gemini-2.0-flash", "gemini-1.5-pro-latest"}},
        {"gemini: no key", "gemini", Kind::Gemini, std::nullopt, {"gemini-2.5-pro", "gemini-2.0-flash", "gemini-1.5-pro"}, ""},
        {"ollama: answer order and repeats", "ollama", Kind::Ollama,
         Reply{200, R"({"models":[{"name":"qwen2"},{"name":"llama3"},{"name":"qwen2"}]})"}, {"qwen2", "llama3", "qwen2"}},
        {"ollama: 404", "ollama", Kind::Ollama, Reply{404, "not here"}, {"llama3"}},
        {"ollama: refused", "ollama", Kind::Ollama, std::nullopt, {"llama3"}, "", refused.base_url()},
        {"embedded", "local_embedded", Kind::Ollama, std::nullopt,
         {"Meta-Llama-3-8B-Instruct.gguf", "CodeLlama-7b-Instruct.gguf", "Mistral-7B-Instruct-v0.2.gguf"}},
        {"provider in capitals", "OpenAI", Kind::OpenAi, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LlmProviderFake& f = fake(c.kind);
        // The fakes are shared by the cases and keep counting, so each case measures the
        // difference.
        const size_t before = f.request_count();
        // Queued only if a request is expected; an unused reply would be served to a later case.
        if (c.reply) f.script_list(*c.reply);
        // Every case sends a base URL, but only Ollama uses it: the request count shows that the
        // other providers' requests still reach their own fakes.
        Json config = {{"provider", c.provider}, {"model", "m"},
                       {"api_key", c.key.empty() ? "" : key_},
                       {"base_url", c.base_url.empty() ? fake(Kind::Ollama).base_url() + "/" : c.base_url}};
        EXPECT_EQ(ok("fetch_available_models", {{"config", config}}), Json(c.names));
        // Exactly one request per scripted reply, so a bad status or a broken body is not retried.
        EXPECT_EQ(f.request_count(), before + (c.reply ? 1 : 0));
        if (c.reply && c.kind == Kind::Ollama) {
            // The base URL's trailing slash and `/api/tags` are joined as they are, which gives
            // the double slash.
            EXPECT_EQ(f.requests().back().path, "//api/tags");
        }
    }
}

TEST_F(LlmCommandsTest, ModelListForAKeyThatCannotBeSentIsTheFailedRequestList) {
    Json config = kNewConfig;
    // A line break inside the key would start a second header if it were sent. No request goes
    // out, and the answer is the two-name list of a failed request, not the three names of a
    // missing key.
    config["api_key"] = "sk\nX-Injected: 1";
    EXPECT_EQ(ok("fetch_available_models", {{"config", config}}), Json({"gpt-4o", "gpt-4-turbo"}));
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 0u);
}

TEST_F(LlmCommandsTest, ModelListWithTheMaskedKeyUsesTheSavedOne) {
    Json config = kNewConfig;
    // Nothing is saved yet, so the mask stands for an empty key: the list for a missing key comes
    // back and the provider is not contacted.
    config["api_key"] = "********";
    EXPECT_EQ(ok("fetch_available_models", {{"config", config}}), Json({"gpt-4o", "gpt-4-turbo", "gpt-3.5-turbo"}));
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 0u);
    Json saved = kNewConfig;
    saved["api_key"] = key_;
    save(saved);
    // The same masked request now resolves to the saved key. The names come from the fake's own
    // list, in descending order.
    EXPECT_EQ(ok("fetch_available_models", {{"config", config}}), Json({"gpt-4o-mini", "gpt-4o"}));
    EXPECT_EQ(fake(Kind::OpenAi).requests().back().header("Authorization"), "Bearer " + key_);
}

TEST_F(LlmCommandsTest, ConnectionTestPerProvider) {
    // A key of `good` stands for the one the fakes accept; other keys are sent as written. Without
    // a `reply` the fake answers in its own way, which includes refusing a wrong key.
    struct Case {
        const char* label;
        std::string provider, key;
        std::optional<LlmProviderFake::Reply> reply;
        bool ok;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ollama ok", "ollama", "", LlmProviderFake::Reply{200, "{}"}, true, "Successfully connected to Ollama!"},
        {"ollama 404 is quoted as sent", "ollama", "", LlmProviderFake::Reply{404, R"(model "ollama" not found)"},
         false, R"(Ollama error status: model "ollama" not found)"},
        // The status alone tells; a refusal's body that breaks off is empty text.
        {"ollama refusal cut off", "ollama", "", cut_off(502), false, "Ollama error status: "},
        {"ollama good status cut off", "ollama", "", cut_off(200), true, "Successfully connected to Ollama!"},
        {"openai ok", "openai", "good", std::nullopt, true, "Successfully connected to OpenAI!"},
        {"openai refused key is masked", "openai", "wrong-key-123", std::nullopt, false,
         R"(OpenAI error status: {"error":{"message":"Incorrect API key provided: ********","code":"invalid_api_key"}})"},
        {"openai refusal cut off", "openai", "good", cut_off(429), false, "OpenAI error status: "},
        // Gemini and Anthropic are asked for their model lists too: a wrong key is no success.
        {"gemini ok", "gemini", "good", std::nullopt, true, "Successfully connected to Gemini!"},
        {"gemini refused key is masked", "gemini", "wrong-key-456", std::nullopt, false,
         R"(Gemini error status: {"error":{"message":"Incorrect API key provided: ********","code":"invalid_api_key"}})"},
        {"gemini without key", "gemini", "", std::nullopt, false, "API key is required for Gemini"},
        {"anthropic ok", "anthropic", "good", std::nullopt, true, "Successfully connected to Anthropic!"},
        {"anthropic refused key is masked", "anthropic", "wrong-key-789", std::nullopt, false,
         R"(Anthropic error status: {"error":{"message":"Incorrect API key provided: ********","code":"invalid_api_key"}})"},
        {"anthropic without key", "anthropic", "", std::nullopt, false, "API key is required for Anthropic"},
        {"embedded", "local_embedded", "", std::nullopt, true, "Local GGUF environment configured correctly!"},
        {"unknown", "OpenAI", "k", std::nullopt, false, "Unknown provider"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Only OpenAI and Ollama cases carry a scripted reply, so choosing between these two fakes
        // is enough.
        if (c.reply) fake(c.provider == "openai" ? Kind::OpenAi : Kind::Ollama).script_list(*c.reply);
        // The command takes no configuration and tests what is saved. An empty key here clears the
        // one left by the case before, which the "without key" cases depend on.
        save({{"provider", c.provider}, {"base_url", fake(Kind::Ollama).base_url()}, {"model", "m"},
              {"api_key", c.key == "good" ? key_ : c.key}});
        if (c.ok)
            EXPECT_EQ(ok("test_llm_connection"), c.text);
        else
            EXPECT_EQ(error("test_llm_connection"), c.text);
    }
    EXPECT_EQ(fake(Kind::Gemini).requests().back().path, "/v1beta/models");
    EXPECT_EQ(fake(Kind::Anthropic).requests().back().header("anthropic-version"), "2023-06-01");
}

TEST_F(LlmCommandsTest, AHangingConnectionTestBlocksNoSettingsRead) {
    // The last field makes the fake hold its answer back, so the probe stays open until its own
    // time limit.
    fake(Kind::OpenAi).script_list({200, "", {}, true});
    save({{"provider", "openai"}, {"base_url", ""}, {"model", "m"}, {"api_key", key_}});
    // Shared with the callback, which may run on another thread and must find the promise alive
    // even if the test has already ended.
    auto finished = std::make_shared<std::promise<Answer>>();
    auto result = finished->get_future();
    app().dispatcher->invoke("test_llm_connection", Payload{"{}", false},
                             [finished](bool ok, std::string body) { finished->set_value({ok, std::move(body)}); });
    while (fake(Kind::OpenAi).request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above has seen the request arrive, so the probe is in flight while the settings are
    // read and then saved.
    EXPECT_EQ(ok("get_llm_config")["provider"], "openai");
    save({{"provider", "openai"}, {"base_url", ""}, {"model", "other"}, {"api_key", "********"}});
    // Waiting for zero time only asks whether the answer is there. It is not, so the read and the
    // save both finished while the probe was still hanging.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    const Answer answer = result.get();  // cut by the probe time-out
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.body.find("timed out"), std::string::npos) << answer.body;
}

TEST_F(LlmCommandsTest, DownloadSaysNothingIsDownloaded) {
    // Answers with an error, so the page cannot take the request for a finished download.
    EXPECT_EQ(error("download_local_model", {{"model", "tiny.gguf"}}),
              "Local model download is not available: nothing was downloaded for model \"tiny.gguf\"");
}

TEST_F(LlmCommandsTest, TheKeyNeverReachesAnswersErrorsLogsOrRows) {
    ::testing::internal::CaptureStderr();
    // Gathers all output in one string, searched once at the end. Capturing stderr starts before
    // the first command, so its log lines are included.
    std::string seen;
    save({{"provider", "openai"}, {"base_url", ""}, {"model", "gpt-4o"}, {"api_key", key_}});
    seen += ok("get_llm_config").dump();
    // The scripted replies repeat the key in their bodies, as a provider might, so hiding it in
    // the stored settings alone is not enough.
    fake(Kind::OpenAi).script_chat({401, "bad " + key_});
    fake(Kind::OpenAi).script_chat({200, key_});
    fake(Kind::OpenAi).script_chat({500, key_});
    // Runs a chat directly on the same state, with the knowledge base passed in, so its error text
    // and whatever it stores are searched too.
    const LlmOutcome failed = run_llm_chat(*state_, state_->config().get(), &kb(),
                                           {"generate_sql", "s", {{"user", "q"}}, 10, 0, false});
    seen += failed.error;
    seen += ok("fetch_available_models", {{"config", {{"provider", "openai"}, {"base_url", ""}, {"model", "m"}, {"api_key", "********"}}}}).dump();
    seen += ok("test_llm_connection").dump();
    fake(Kind::OpenAi).script_list({401, key_});
    seen += error("test_llm_connection");
    seen += ok("get_token_usage_stats", {{"period", "today"}}).dump();
    seen += ok("get_llm_budget_status").dump();
    // Ends the capture, so it has to follow the last command.
    seen += ::testing::internal::GetCapturedStderr();
    seen += file_text();
    auto conn = kb().acquire();
    for (const char* table : {"llm_usage_logs", "llm_prompt_cache"}) {
        // Selects all columns, so one added later is searched without a change here. NULL values
        // count as empty text.
        auto rows = conn->query(std::string("SELECT * FROM ") + table);
        while (rows.next())
            for (int i = 0; i < rows.column_count(); ++i) seen += rows.optional_text_at(i).value_or("");
    }
    EXPECT_FALSE(failed.ok());
    // Shows that a masked key did pass through the gathered text; without it, the search below
    // would also succeed on output that never involved a key.
    EXPECT_NE(seen.find("********"), std::string::npos);
    EXPECT_EQ(seen.find(key_), std::string::npos) << seen;
}

}  // namespace
}  // namespace varnoth::testing
