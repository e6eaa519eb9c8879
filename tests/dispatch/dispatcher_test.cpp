#include "dispatch/dispatcher.hpp"

#include "common/error.hpp"
#include "common/worker_pool.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "dispatch/event_sink.hpp"
#include "dispatch_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace varnoth {
namespace {

using testing::call;

// A registry of test handlers on real command names, and a dispatcher over a private pool.
class DispatcherTest : public ::testing::Test {
protected:
    // The handlers borrow names from the command table because the registry refuses others. The
    // table also decides how each one runs: greet is synchronous and the rest go through the pool.
    DispatcherTest() : pool_(4) {
        // greet: one required text, as the real one reads it.
        registry_.add("greet", [](const CommandContext&, const Args& a) -> Json {
            return "hi " + a.required<std::string>("name");
        });
        // dry_run_sql: two required texts, then one optional.
        registry_.add("dry_run_sql", [](const CommandContext&, const Args& a) -> Json {
            // The order of these reads is what the decoding test observes: sql is read before
            // schema, so with both missing the error names sql.
            auto sql = a.required<std::string>("sql");
            auto schema = a.required<std::string>("schema");
            auto limit = a.optional<uint32_t>("limit");
            return Json{{"sql", sql}, {"schema", schema}, {"limit", limit ? Json(*limit) : Json(nullptr)}};
        });
        // Reads a signed 64-bit limit, where dry_run_sql reads an unsigned 32-bit one, so -20 is
        // accepted here and refused there.
        registry_.add("list_query_execution_jobs", [](const CommandContext&, const Args& a) -> Json {
            auto limit = a.optional<int64_t>("limit");
            return limit ? Json(*limit) : Json(nullptr);
        });
        registry_.add("mcp_server_status", [](const CommandContext&, const Args&) -> Json { return nullptr; });
        // Answers whether the application state was injected, which lets a test see that a payload
        // key cannot replace it.
        registry_.add("get_schema_info", [](const CommandContext& ctx, const Args&) -> Json {
            return ctx.app != nullptr;
        });
        registry_.add("delete_knowledge", [](const CommandContext&, const Args&) -> Json {
            throw InvalidInput("Knowledge entry k1 not found");
        });
        // A standard library exception, unlike the project's own InvalidInput above; both must end
        // as a failed answer that carries the exception's message.
        registry_.add("add_knowledge", [](const CommandContext&, const Args&) -> Json {
            throw std::out_of_range("vector::at");
        });
        registry_.add("get_llm_config", [](const CommandContext&, const Args&) -> Json { return "llm"; });
    }

    Dispatcher make(CommandContext ctx) { return Dispatcher(registry_, ctx, pool_); }

    // The address of an int poses as the state object. That is enough because the handlers here at
    // most compare the pointer with null; a handler that used the object through it would read
    // memory that is no AppState.
    AppState* fake_app() { return reinterpret_cast<AppState*>(&app_storage_); }
    LlmState* fake_llm() { return reinterpret_cast<LlmState*>(&llm_storage_); }

    int app_storage_ = 0;
    int llm_storage_ = 0;
    WorkerPool pool_;
    CommandRegistry registry_;
};

// A name is matched byte for byte, with no trimming, case folding or exchange of separators.
TEST_F(DispatcherTest, NameMatchIsExactAndCaseSensitive) {
    auto d = make({fake_app(), fake_llm(), nullptr});
    struct Case {
        std::string name;
        bool known;
    };
    const std::vector<Case> cases = {
        {"greet", true},
        {"Greet", false},
        {" greet", false},
        {"greet ", false},
        {"gree", false},                                             // 4 bytes
        {"greet_", false},
        {"GREET", false},
        {"", false},
        {std::string(47, 'a'), false},                               // longer than any name
        {"get_workspace_memory_fact", false},                        // invoked by the page, not a command
        {"start_agent_session", false},
        {"list-connectors", false},                                  // separators are not normalised
        {"semantic_contract_evaluate_consumption", true},            // known, no handler here
    };
    for (const auto& c : cases) {
        auto answer = call(d, c.name, R"({"name":"x"})");
        // For a known name only the "not found" text is ruled out, since a command in the table
        // without a handler still fails, with another message.
        if (c.known) {
            EXPECT_NE(answer.body, "Command " + c.name + " not found");
            continue;
        }
        // Two layers are checked: dispatch_command returns false and leaves the callback uncalled,
        // while invoke(), used by call(), turns that into the "not found" answer.
        bool replied = false;
        EXPECT_FALSE(d.dispatch_command(c.name, Payload{"{}"}, [&](bool, std::string) { replied = true; }));
        EXPECT_FALSE(replied) << "an unknown name is dropped; the shell answers it";
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.body, "Command " + c.name + " not found");
    }
}

TEST_F(DispatcherTest, ArgumentDecodingErrorsNameTheFirstFailingKey) {
    auto d = make({fake_app(), fake_llm(), nullptr});
    // The body is compared in full, so the wording of each error is part of the contract. A value
    // is not converted to fit: the string "7" is no u32. The limits are tested one step outside:
    // 4294967296 for u32 and 9223372036854775808 for i64. The text {"name": ends after 8
    // characters, hence column 8. The number 1e999 fails the call although no handler reads that
    // key, because the whole payload has to parse.
    struct Case {
        std::string command, payload;
        bool bytes;
        bool ok;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"greet", "{}", false, false,
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {"greet", R"({"name":null})", false, false,
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {"greet", R"({"Name":"x","n_a_m_e":"y"})", false, false,
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {"greet", R"({"name":5})", false, false,
         "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
        {"greet", R"({"name":true})", false, false,
         "invalid args `name` for command `greet`: invalid type: boolean `true`, expected a string"},
        {"greet", R"({"name":["a"]})", false, false,
         "invalid args `name` for command `greet`: invalid type: sequence, expected a string"},
        {"greet", R"({"name":{}})", false, false,
         "invalid args `name` for command `greet`: invalid type: map, expected a string"},
        {"greet", "", true, false,
         "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call "
         "used a bytes payload"},
        {"greet", R"({"name":"Ada","state":1,"appState":2})", false, true, R"("hi Ada")"},
        // Text that is not JSON fails the first key read, in the decoder's words, never the
        // parser library's.
        {"greet", "{\"name\":", false, false,
         "invalid args `name` for command `greet`: EOF while parsing a value at line 1 column 8"},
        {"greet", "not json", false, false,
         "invalid args `name` for command `greet`: expected ident at line 1 column 2"},
        {"greet", R"({"name":"x","n":1e999})", false, false,
         "invalid args `name` for command `greet`: number out of range at line 1 column 21"},
        // Several required keys missing: only the first is named.
        {"dry_run_sql", "{}", false, false,
         "invalid args `sql` for command `dry_run_sql`: command dry_run_sql missing required key sql"},
        {"dry_run_sql", R"({"sql":"select 1"})", false, false,
         "invalid args `schema` for command `dry_run_sql`: command dry_run_sql missing required key schema"},
        // Optional keys: absent or null is absent, a snake_case spelling counts as absent.
        {"dry_run_sql", R"({"sql":"s","schema":"{}","limit":null,"extra":[1]})", false, true,
         R"({"sql":"s","schema":"{}","limit":null})"},
        {"dry_run_sql", R"({"sql":"s","schema":"{}","Limit":3})", false, true,
         R"({"sql":"s","schema":"{}","limit":null})"},
        {"dry_run_sql", R"({"sql":"s","schema":"{}","limit":7})", false, true, R"({"sql":"s","schema":"{}","limit":7})"},
        {"dry_run_sql", R"({"sql":"s","schema":"{}","limit":-1})", false, false,
         "invalid args `limit` for command `dry_run_sql`: invalid value: integer `-1`, expected u32"},
        {"dry_run_sql", R"({"sql":"s","schema":"{}","limit":1.5})", false, false,
         "invalid args `limit` for command `dry_run_sql`: invalid type: floating point `1.5`, expected u32"},
        {"dry_run_sql", R"({"sql":"s","schema":"{}","limit":4294967296})", false, false,
         "invalid args `limit` for command `dry_run_sql`: invalid value: integer `4294967296`, expected u32"},
        {"dry_run_sql", R"({"sql":"s","schema":"{}","limit":"7"})", false, false,
         "invalid args `limit` for command `dry_run_sql`: invalid type: string \"7\", expected u32"},
        {"list_query_execution_jobs", R"({"limit":-20})", false, true, "-20"},
        {"list_query_execution_jobs", R"({"limit":9223372036854775808})", false, false,
         "invalid args `limit` for command `list_query_execution_jobs`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        // A command without data parameters accepts any payload.
        {"mcp_server_status", R"({"anything":[1,2,3]})", false, true, "null"},
        {"mcp_server_status", "", false, true, "null"},
        {"mcp_server_status", "", true, true, "null"},
    };
    for (const auto& c : cases) {
        auto answer = call(d, c.command, c.payload, c.bytes);
        EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.payload;
        EXPECT_EQ(answer.body, c.body) << c.command << " " << c.payload;
    }
}

TEST_F(DispatcherTest, HandlerOutcomesBecomeAnswersAndRejections) {
    auto d = make({fake_app(), fake_llm(), nullptr});
    EXPECT_EQ(call(d, "delete_knowledge").body, "Knowledge entry k1 not found");
    auto unexpected = call(d, "add_knowledge");
    EXPECT_FALSE(unexpected.ok);
    EXPECT_EQ(unexpected.body, "vector::at");
    // execute_query is in the table but has no handler in the fixture's registry, which gives a
    // different answer from an unknown name.
    auto missing = call(d, "execute_query", R"({"sql":"select 1"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "Command execute_query is not available in this build");
}

TEST_F(DispatcherTest, InjectedObjectsComeFromTheShellNeverFromThePayload) {
    auto d = make({fake_app(), fake_llm(), nullptr});
    EXPECT_EQ(call(d, "get_schema_info", R"({"appState":null,"state":null})").body, "true");
    // A runtime without the LLM state rejects the commands that need it, naming what is missing.
    auto bare = make({fake_app(), nullptr, nullptr});
    // Only commands whose table row asks for the LLM state are refused. get_schema_info does not,
    // so it still answers on the same dispatcher.
    EXPECT_EQ(call(bare, "get_llm_config").body, "state not managed for field `LlmState` on command `get_llm_config`");
    EXPECT_EQ(call(bare, "get_schema_info").body, "true");
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerBeforeDispatchReturnsAsynchronousOnesLater) {
    auto d = make({fake_app(), fake_llm(), nullptr});
    bool answered = false;
    // The flag needs no lock: greet is synchronous, so its callback has run on this thread by the
    // time dispatch_command returns.
    ASSERT_TRUE(d.dispatch_command("greet", Payload{R"({"name":"x"})"}, [&](bool, std::string) { answered = true; }));
    EXPECT_TRUE(answered);

    // An asynchronous handler blocked on a gate: dispatch returns while it still waits.
    std::mutex m;
    std::condition_variable cv;
    bool open = false, done = false;
    CommandRegistry registry;
    // The handler captures locals by reference, so the test has to see the reply before those
    // locals go out of scope; the wait at the end takes care of that.
    registry.add("execute_query", [&](const CommandContext&, const Args&) -> Json {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
        return 1;
    });
    Dispatcher gated(registry, {fake_app(), fake_llm(), nullptr}, pool_);
    ASSERT_TRUE(gated.dispatch_command("execute_query", Payload{"{}"}, [&](bool, std::string) {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    }));
    {
        // The reply cannot have come yet, because the handler waits for `open` and that is set
        // only under this lock. wait_for then releases the lock, so that the handler and the
        // callback can take it in turn.
        std::unique_lock lock(m);
        EXPECT_FALSE(done);
        open = true;
        cv.notify_all();
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    }
}

TEST_F(DispatcherTest, AsynchronousRepliesArriveInFinishingOrder) {
    // The slow call is issued first and finishes only after the fast one has answered.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> replies;
    CommandRegistry registry;
    // The sql text chooses the behaviour: "slow" waits until a reply has been recorded, which can
    // only be the fast one, and so finishes second although it was issued first. Both need a
    // worker at the same time, which the fixture's four provide.
    registry.add("execute_query", [&](const CommandContext&, const Args& a) -> Json {
        if (a.required<std::string>("sql") == "slow") {
            std::unique_lock lock(m);
            // The time limit turns a dispatcher that runs calls one after another into an "error:
            // " entry in the list instead of a test that hangs.
            if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return !replies.empty(); }))
                throw Error("fast call never answered");
        }
        return a.required<std::string>("sql");
    });
    Dispatcher d(registry, {fake_app(), fake_llm(), nullptr}, pool_);
    // Runs on worker threads, so the list changes only under the mutex. The notification wakes
    // both the slow handler and the test's own wait.
    auto record = [&](bool ok, std::string body) {
        std::lock_guard lock(m);
        replies.push_back((ok ? "" : "error: ") + body);
        cv.notify_all();
    };
    ASSERT_TRUE(d.dispatch_command("execute_query", Payload{R"({"sql":"slow"})"}, record));
    ASSERT_TRUE(d.dispatch_command("execute_query", Payload{R"({"sql":"fast"})"}, record));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return replies.size() == 2; }));
    // A reply body is JSON text, so a string answer keeps its quotation marks.
    EXPECT_EQ(replies, (std::vector<std::string>{R"("fast")", R"("slow")"}));
}

TEST_F(DispatcherTest, OwnThreadCommandsLeaveThePoolFree) {
    // One worker: a long wait on it would stall every other asynchronous command.
    WorkerPool single(1);
    std::mutex m;
    std::condition_variable cv;
    bool open = false, waited = false;
    CommandRegistry registry;
    // This handler stays blocked until the test opens the gate. Registered with plain add, it
    // would occupy the only worker and the query below would get no reply.
    registry.add_on_own_thread("identity_sign_in_with", [&](const CommandContext&, const Args&) -> Json {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
        return "signed in";
    });
    registry.add("execute_query", [](const CommandContext&, const Args&) -> Json { return 1; });
    Dispatcher d(registry, {fake_app(), fake_llm(), nullptr}, single);
    // The flag records success and the exact body together, so a rejected sign-in leaves it false
    // and the final wait fails.
    ASSERT_TRUE(d.dispatch_command("identity_sign_in_with", Payload{"{}"}, [&](bool ok, std::string body) {
        std::lock_guard lock(m);
        waited = ok && body == R"("signed in")";
        cv.notify_all();
    }));
    // This answer has to arrive while the sign-in is still waiting; the gate opens only
    // afterwards.
    EXPECT_EQ(call(d, "execute_query").body, "1");
    std::unique_lock lock(m);
    open = true;
    cv.notify_all();
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return waited; }));

    // A synchronous command always runs on the event-loop thread: asking otherwise is a mistake.
    auto handler = [](const CommandContext&, const Args&) -> Json { return nullptr; };
    // greet is marked synchronous in the command table, which is what makes the registry refuse it
    // a thread of its own.
    EXPECT_THROW(registry.add_on_own_thread("greet", handler), std::logic_error);
}

// Both mistakes throw at registration, so a misspelt or doubled handler shows up before any
// command is dispatched.
TEST(CommandRegistry, RefusesNamesOutsideTheTableAndSecondRegistrations) {
    CommandRegistry registry;
    auto handler = [](const CommandContext&, const Args&) -> Json { return nullptr; };
    EXPECT_THROW(registry.add("start_agent_session", handler), std::logic_error);
    registry.add("greet", handler);
    EXPECT_THROW(registry.add("greet", handler), std::logic_error);
    // Of three attempts only the first "greet" counts; a refused registration leaves the registry
    // as it was.
    EXPECT_EQ(registry.built_count(), 1u);
}

}  // namespace
}  // namespace varnoth
