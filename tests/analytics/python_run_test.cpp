// Confined Python runs against the real Debian python3: what the code sees and what comes back,
// the time-out and the kill of everything the code started, the private folder, the host's reading
// of the runner's result (through fake interpreters), and execute_python_code on the local engine.
#include "analytics/python_runtime.hpp"
#include "common/child_process.hpp"
#include "python_test_support.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "sessions/analytical_session.hpp"
#include "support/kb_command_test.hpp"
#include "fake_engine.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace varnoth::testing {
namespace {

using analytics::PythonExecResponse;
using analytics::PythonRunInput;

// The run folders left in `dir`.
std::vector<std::string> varnoth_folders(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with("varnoth_python_")) names.push_back(e.path().filename().string());
    return names;
}

class PythonRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_python()) GTEST_SKIP() << "no " << kPython;
    }
    PythonExecResponse run(const std::string& code, std::optional<uint64_t> timeout_ms = std::nullopt) {
        PythonRunInput input;
        input.code = code;
        input.timeout_ms = timeout_ms;
        input.python_executable = kPython;
        return analytics::run_python(input);
    }
    Json run_json(const std::string& code) { return run(code).to_json(); }
    // An interpreter that says it is Python 3 and then runs `body` (sh) with the runner's arguments.
    std::string fake_python(const std::string& body) {
        const auto path = tmp_.path() / ("fake-python-" + std::to_string(fakes_++));
        std::ofstream(path) << "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'Python 3.11.2'; exit 0; fi\n" << body;
        ::chmod(path.c_str(), 0700);
        return path.string();
    }
    std::string fake_error(const std::string& body) {
        PythonRunInput input;
        input.code = "print(1)";
        input.python_executable = fake_python(body);
        try {
            analytics::run_python(input);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no error)";
    }

    TempDir tmp_;
    ScopedTmpdir tmpdir_{tmp_.path()};
    int fakes_ = 0;
};

TEST_F(PythonRun, PrintsTablesAndTheResultNormalisation) {
    const Json printed = run_json("print('hello')");
    EXPECT_EQ(printed, Json::parse(R"({"stdout":"hello\n","stderr":"","artifacts":[],"tables":[],"timed_out":false,
                                      "truncated":false,"warnings":[]})"));

    // The worker may start processes of its own.
    EXPECT_EQ(run("import multiprocessing\nwith multiprocessing.Pool(2) as pool:\n    print(pool.map(abs, [-1, -2]))")
                  .stdout_text,
              "[1, 2]\n");

    const Json clipped = run_json("result_tables.append({'columns': ['n'], 'rows': [[i] for i in range(600)]})");
    ASSERT_EQ(clipped["tables"].size(), 1u);
    EXPECT_EQ(clipped["tables"][0]["name"], "table_1");
    EXPECT_EQ(clipped["tables"][0]["rows"].size(), 500u);
    EXPECT_EQ(clipped["tables"][0]["rows"][499], Json::array({499}));
    EXPECT_EQ(clipped["tables"][0]["row_count"], 600);
    EXPECT_TRUE(clipped["truncated"].get<bool>());
    EXPECT_EQ(clipped["warnings"], Json::array({"Output table 'table_1' was truncated to 500 rows."}));

    struct Case {
        const char* code;
        const char* table;  // the one table expected, as JSON
    };
    const Case cases[] = {
        {"result = [1, 2, 3]", R"({"name":"result","columns":["value"],"rows":[[1],[2],[3]],"row_count":3})"},
        {"result = {'a': 1, 'b': 'x'}", R"({"name":"result","columns":["a","b"],"rows":[[1,"x"]],"row_count":1})"},
        {"result = [[1], [2, 3]]", R"({"name":"result","columns":["c1","c2"],"rows":[[1,null],[2,3]],"row_count":2})"},
        {"result = [{'a': 1}, {'b': 2}]",
         R"({"name":"result","columns":["a","b"],"rows":[[1,null],[null,2]],"row_count":2})"},
        {"result = 7\nresult_tables = [[5]]", R"({"name":"table_1","columns":["value"],"rows":[[5]],"row_count":1})"},
        {"import datetime, decimal\nresult = [datetime.date(2024, 1, 2), decimal.Decimal('1.50')]",
         R"({"name":"result","columns":["value"],"rows":[["2024-01-02"],["1.50"]],"row_count":2})"},
        // Standard JSON has no NaN or infinities: they come back as null instead of breaking the run.
        {"result = [float('nan'), float('inf'), 1.5]",
         R"({"name":"result","columns":["value"],"rows":[[null],[null],[1.5]],"row_count":3})"},
        {"result_tables.append({'columns': ['a'], 'rows': [[1]]})",
         R"({"name":"table_1","columns":["a"],"rows":[[1]],"row_count":1})"},
    };
    for (const auto& c : cases) {
        const Json out = run_json(c.code);
        EXPECT_EQ(out["tables"], Json::array({Json::parse(c.table)})) << c.code << "\n" << out;
        EXPECT_FALSE(out["truncated"].get<bool>()) << c.code;
    }
}

TEST_F(PythonRun, DataFramesWhenPandasIsInstalled) {
    if (run_child(kPython, {"-c", "import pandas"}, {}, ChildLimits{}).exit_code != 0) GTEST_SKIP() << "no pandas";
    PythonRunInput input;
    input.python_executable = kPython;
    input.bindings = analytics::PythonDataBindings{{"a", "b"}, {{Json(1), Json(nullptr)}, {Json(2), Json(3.5)}}};
    input.table_bindings.emplace();
    (*input.table_bindings)["t"] = analytics::PythonDataBindings{{"x", "y"}, {{Json(1), Json("p")}, {Json(2), Json("q")}}};
    // The missing float is NaN inside the frame and null on the way out; numpy scalars become plain.
    input.code = "print(type(load_table('t')).__name__, len(load_table('t', limit=1)), list(load_table('t', columns=['y']).columns))\n"
                 "result = df";
    const Json out = analytics::run_python(input).to_json();
    EXPECT_EQ(out["stdout"], "DataFrame 1 ['y']\n") << out;
    EXPECT_EQ(out["tables"], Json::parse(R"([{"name":"result","columns":["a","b"],"rows":[[1,null],[2,3.5]],"row_count":2}])"));
}

TEST_F(PythonRun, FailuresOfTheCodeComeBackInTheResponse) {
    // Tables are collected only after the code finished; the traceback names the code's file.
    const Json raised = run_json("print('before')\nresult_tables.append([1])\nraise ValueError('bad value')");
    EXPECT_EQ(raised["stdout"], "before\n");
    EXPECT_NE(raised["stderr"].get<std::string>().find("ValueError: bad value"), std::string::npos) << raised;
    EXPECT_NE(raised["stderr"].get<std::string>().find("user_code.py\", line 3"), std::string::npos) << raised;
    EXPECT_EQ(raised["tables"], Json::array());

    const Json exited = run_json("import sys\nprint('lost')\nsys.exit(3)");
    EXPECT_EQ(exited["stdout"], "");
    EXPECT_EQ(exited["stderr"], "No execution output.");
    EXPECT_FALSE(exited["timed_out"].get<bool>());

    const Json missing = run_json("load_table('orders')");
    EXPECT_NE(missing["stderr"].get<std::string>().find("ValueError: Table 'orders' not preloaded in this session."),
              std::string::npos);

    // Prints are capped inside the runner, so a chatty script still returns.
    const Json chatty = run_json("print('x' * 10_000_000)");
    EXPECT_EQ(chatty["stdout"].get<std::string>().size(), std::size_t{1} << 20);
    EXPECT_EQ(chatty["warnings"], Json::array({"Printed standard output was truncated to 1048576 characters."}));
}

TEST_F(PythonRun, TheTimeOutStopsTheCodeAndEverythingItStarted) {
    const auto started = std::chrono::steady_clock::now();
    const Json slept = run("import time\ntime.sleep(30)", 1000).to_json();
    // Of a 30 s sleep. A runner slow to start on a loaded machine meets the host's own deadline
    // (the time-out plus 5 s), so the bound sits above that.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(slept, Json::parse(R"({"stdout":"","stderr":"Execution timed out.","artifacts":[],"tables":[],
                                   "timed_out":true,"truncated":false,
                                   "warnings":["Execution timed out before completion."]})"))
        << slept;

    // A worker that ignores TERM and forks a grandchild: the runner kills the worker a second after
    // asking, the host kills what is left of the group. The group id goes straight to the runner's
    // own standard output, which the host merges in.
    const char* stubborn = R"py(import os, signal, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
if os.fork() == 0:
    time.sleep(60)
    os._exit(0)
os.write(1, ("%d\n" % os.getpgrp()).encode())
time.sleep(60)
)py";
    // Eight seconds leave a loaded machine time to start the interpreter and reach the code (four
    // were not enough beside a parallel build and test run).
    PythonRunInput input;
    input.code = stubborn;
    input.timeout_ms = 8000;
    input.python_executable = kPython;
    const auto t0 = std::chrono::steady_clock::now();
    const PythonExecResponse out = analytics::run_python(input);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(17));
    EXPECT_TRUE(out.timed_out);
    ASSERT_FALSE(out.stdout_text.empty()) << "the code never ran: " << out.stderr_text;
    const pid_t group = static_cast<pid_t>(std::stol(out.stdout_text));
    for (int i = 0; i < 500 && group_alive(group); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(group_alive(group));
    EXPECT_TRUE(varnoth_folders(tmp_.path()).empty());

    // A runner that never ends is stopped by the host's own deadline (the time-out plus 5 s).
    input.python_executable = fake_python("sleep 60\n");
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(analytics::run_python(input).timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(16));
}

TEST_F(PythonRun, TheFolderIsPrivateAndGoneOnEveryPath) {
    const Json out = run_json("import os, stat\nd = os.environ['TMPDIR']\n"
                              "print(oct(stat.S_IMODE(os.stat(d).st_mode)), os.path.basename(d))\n"
                              "print(sorted(os.listdir(d)))");
    const std::string text = out["stdout"];
    EXPECT_TRUE(text.starts_with("0o700 varnoth_python_")) << text;
    EXPECT_NE(text.find("['payload.json', 'runner.py', 'user_code.py']"), std::string::npos) << text;
    EXPECT_TRUE(varnoth_folders(tmp_.path()).empty());

    EXPECT_EQ(fake_error("echo boom >&2\nexit 1\n"), "Python runner failed: boom\n");
    EXPECT_TRUE(varnoth_folders(tmp_.path()).empty());
}

TEST_F(PythonRun, TheHostReadsTheRunnersResultStrictly) {
    const char* valid =
        R"({"stdout":"","stderr":"T","artifacts":[],"tables":[],"timed_out":false,"truncated":false,"warnings":[]})";
    const std::string write_valid = std::string("printf '%s' '") + valid + "' > \"$4\"\n";
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"exit 0\n", "Failed to read Python output: No such file or directory"},
        {"printf '{\"stdout\": NaN}' > \"$4\"\n", "Failed to parse Python output JSON: expected value at line 1 column 12"},
        {"printf 7 > \"$4\"\n", "Failed to parse Python output JSON: invalid type: integer `7`, expected struct PythonExecResponse"},
        {"printf '%s' '{\"stdout\":\"\",\"stderr\":\"\",\"artifacts\":[],\"tables\":[{}]}' > \"$4\"\n",
         "Failed to parse Python output JSON: missing field `name`"},
        {"printf '{\"stdout\":\"\"}' > \"$4\"\n", "Failed to parse Python output JSON: missing field `stderr`"},
        {"ln -s /etc/hostname \"$4\"\n", "Failed to read Python output: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) EXPECT_EQ(fake_error(c.body), c.error) << c.body;

    // A failing exit with a result is still a result; the runner's own output joins the code's,
    // and the time-out reaches it clamped, in decimal milliseconds.
    PythonRunInput input;
    input.code = "pass";
    input.timeout_ms = 0;
    input.python_executable = fake_python(write_valid + "echo \"$5\"\necho W >&2\nexit 1\n");
    const PythonExecResponse out = analytics::run_python(input);
    EXPECT_EQ(out.stdout_text, "1000\n");
    EXPECT_EQ(out.stderr_text, "T\nW\n");

    EXPECT_EQ(analytics::effective_timeout_ms(std::nullopt), 15000u);
    EXPECT_EQ(analytics::effective_timeout_ms(1001), 1001u);
    EXPECT_EQ(analytics::effective_timeout_ms(500000), 120000u);
}

TEST_F(PythonRun, InterpretersAreCheckedAndTriedInOrder) {
    // Not Python 3: the request's interpreter is passed over for python3.
    PythonRunInput input;
    input.code = "import sys\nprint(sys.version_info[0])";
    input.python_executable = (tmp_.path() / "missing-python").string();
    EXPECT_EQ(analytics::run_python(input).stdout_text, "3\n");

    const auto liar = tmp_.path() / "python2";
    std::ofstream(liar) << "#!/bin/sh\necho 'Python 2.7.18' >&2\nexit 0\n";
    ::chmod(liar.c_str(), 0700);
    input.python_executable = liar.string();
    EXPECT_EQ(analytics::run_python(input).stdout_text, "3\n");

    input.code = " \n ";
    try {
        analytics::run_python(input);
        ADD_FAILURE() << "blank code ran";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Python code is empty.");
    }
    EXPECT_TRUE(varnoth_folders(tmp_.path()).empty());
}

// ---- execute_python_code through the dispatcher, on the local-files engine

class ExecutePython : public KbCommandTest {
protected:
    void SetUp() override {
        KbCommandTest::SetUp();
        if (!have_python()) GTEST_SKIP() << "no " << kPython;
    }
    void TearDown() override {
        runtime_->app->active_engine->set(nullptr);
        KbCommandTest::TearDown();
    }
    void use_folder_engine() {
        std::ofstream(data_.path() / "we\"ird.csv") << "id,name\n1,a\n2,b\n3,c\n";
        auto engine = std::make_shared<LocalFileEngine>(data_.path());
        engine->discover_and_load_files();
        install_engine(*runtime_->app, std::move(engine));
    }
    static Json request(Json fields) {
        fields["python_executable"] = kPython;
        return {{"request", std::move(fields)}};
    }

    TempDir data_;
    TempDir tmp_;
    ScopedTmpdir tmpdir_{tmp_.path()};
};

TEST_F(ExecutePython, SamplesTheAskedDatasetsAndNamesTheOnesItCouldNot) {
    use_folder_engine();
    const char* code = R"py(print(list_tables())
print(load_table('we"ird', limit=2, as_df=False))
print(describe_table('WE"IRD')['name'], schema_catalog['engine_kind'])
print(input_columns, input_rows))py";
    const Json out = ok("execute_python_code",
                        request({{"code", code},
                                 {"dataset_refs", {"we\"ird", "missing"}},
                                 {"bindings", {{"columns", {"x"}}, {"rows", {{1}}}}},
                                 {"table_sample_limit", 10}}));
    EXPECT_EQ(out["stdout"], "['we\"ird']\n[{'id': 1, 'name': 'a'}, {'id': 2, 'name': 'b'}]\n"
                             "we\"ird local_filesystem\n['x'] [[1]]\n")
        << out;
    ASSERT_EQ(out["warnings"].size(), 2u) << out;
    EXPECT_TRUE(out["warnings"][0].get<std::string>().starts_with("Dataset 'missing' could not be sampled: ")) << out;
    EXPECT_EQ(out["warnings"][1], "Python helper table loaders return sampled rows (up to 50 per table) by default.");

    // The sample limit caps the rows handed over; at 5000 no notice is added.
    const Json full = ok("execute_python_code", request({{"code", "print(len(load_table('we\"ird')))"},
                                                         {"dataset_refs", {"we\"ird"}},
                                                         {"table_sample_limit", 9999}}));
    EXPECT_EQ(full["stdout"], "3\n");
    EXPECT_EQ(full["warnings"], Json::array());
}

TEST_F(ExecutePython, SampleStatementsFollowTheEnginesDialect) {
    std::vector<std::string> statements;
    std::mutex m;
    const auto recording = [&](std::string_view sql, const CancelToken&) {
        std::lock_guard lock(m);
        statements.emplace_back(sql);
        return QueryResult::make({"x"}, {{Json(1)}});
    };
    const auto listing = [] { return SchemaInfo{{TableInfo{"sales.orders", {}}}, {}}; };
    runtime_->app->active_engine->set(std::make_shared<FakeEngine>("bigquery", recording, listing));
    // A dotted name the engine lists as schema.table is split; one it does not list stays one name.
    const Json out = ok("execute_python_code",
                        request({{"code", "print(list_tables())"}, {"dataset_refs", {"sales.orders", "a.b`c"}}}));
    EXPECT_EQ(out["stdout"], "['a.b`c', 'sales.orders']\n");
    EXPECT_EQ(statements, (std::vector<std::string>{"SELECT * FROM `sales`.`orders` LIMIT 1000",
                                                    "SELECT * FROM `a.b\\`c` LIMIT 1000"}));

    statements.clear();
    runtime_->app->active_engine->set(std::make_shared<FakeEngine>("mongodb", recording, listing));
    const Json mongo = ok("execute_python_code", request({{"code", "pass"}, {"dataset_refs", {"orders"}}}));
    EXPECT_TRUE(statements.empty());
    EXPECT_EQ(mongo["warnings"][0], "Dataset 'orders' was not sampled: the active engine does not run SQL.");
}

TEST_F(ExecutePython, ASampleIsHeldOnlyWhileItsRowsFitASamplesBytes) {
    // Three rows of 30 MiB: the sample keeps the two that fit 64 MiB and says so.
    const auto wide = [](std::string_view, const CancelToken&) {
        return QueryResult::make({"t"}, {{Json(std::string(30 << 20, 'x'))},
                                         {Json(std::string(30 << 20, 'y'))},
                                         {Json(std::string(30 << 20, 'z'))}});
    };
    runtime_->app->active_engine->set(std::make_shared<FakeEngine>("postgresql", wide));
    const Json out = ok("execute_python_code", request({{"code", "print(len(load_table('wide', as_df=False)))"},
                                                        {"dataset_refs", {"wide"}},
                                                        {"table_sample_limit", 5000}}));
    EXPECT_EQ(out["stdout"], "2\n") << out["stderr"];
    ASSERT_EQ(out["warnings"].size(), 1u) << out["warnings"];
    EXPECT_TRUE(out["warnings"][0].get<std::string>().starts_with("Dataset 'wide' was sampled in part: Result truncated at "))
        << out["warnings"];
}

TEST_F(ExecutePython, NoLockIsHeldWhileTheCodeRuns) {
    use_folder_engine();
    // The code says it runs and then waits for the test's word, so the engine is swapped while the
    // code surely runs; a lock held for the run would hold the swap until the word comes.
    const auto running = tmp_.path() / "running", go = tmp_.path() / "go";
    const std::string code = "import os, time\nopen(" + Json(running.string()).dump() +
                             ", 'w').close()\nwhile not os.path.exists(" + Json(go.string()).dump() +
                             "):\n    time.sleep(0.01)\nprint('done')";
    auto run = std::async(std::launch::async, [&] {
        return ok("execute_python_code", request({{"code", code},
                                                  {"dataset_refs", {"we\"ird"}},
                                                  {"trusted_mode", true},
                                                  {"timeout_ms", 60000}}));
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(running) && run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until) {
    }
    EXPECT_TRUE(std::filesystem::exists(running));
    auto swap = std::async(std::launch::async, [&] {
        EXPECT_TRUE(runtime_->app->active_engine->get());
        runtime_->app->active_engine->set(nullptr);
    });
    const bool swapped = swap.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    std::ofstream{go}.close();
    EXPECT_TRUE(swapped) << "the engine was held while the code ran";
    swap.get();
    EXPECT_EQ(run.get()["stdout"], "done\n");
}

TEST_F(ExecutePython, WithoutAnEngineTheCodeSeesOnlyTheNames) {
    const Json out = ok("execute_python_code",
                        request({{"code", "print(list_tables(), schema_catalog)\nload_table('b')"},
                                 {"dataset_refs", {"b", "a"}}}));
    EXPECT_EQ(out["stdout"], "['b', 'a'] {}\n");
    EXPECT_NE(out["stderr"].get<std::string>().find("Table 'b' not preloaded in this session."), std::string::npos);
    EXPECT_EQ(out["warnings"], Json::array({"Python helper table loaders return sampled rows (up to 1000 per table) by default."}));
}

TEST_F(ExecutePython, TheEpochAndTheScreenAreCheckedBeforeAnyData) {
    const uint64_t epoch = current_epoch(*runtime_->app);
    const std::string stale = "Stale analytical session (client epoch " + std::to_string(epoch + 1) + ", current " +
                              std::to_string(epoch) + "). Reconnect or refresh the data source.";
    EXPECT_EQ(error("execute_python_code", request({{"code", "import os"}, {"session_epoch", epoch + 1}})), stale);

    const std::string screened =
        "Trusted mode is disabled. Filesystem/network/process imports are blocked. Enable trusted mode to continue.";
    for (const char* code : {"import osmium", "IMPORT OS", "# open(", "x = pathlib.Path('.')", "import socket",
                             "import shutil", "import subprocess"})
        EXPECT_EQ(error("execute_python_code", request({{"code", code}, {"session_epoch", epoch}})), screened) << code;
    // The screen is a convenience, not a sandbox: trusted mode runs the same code.
    EXPECT_EQ(ok("execute_python_code", request({{"code", "import os\nprint(os.sep)"}, {"trusted_mode", true}}))["stdout"],
              "/\n");

    EXPECT_EQ(error("execute_python_code", request({{"code", "  \n"}})), "Python code is empty.");
    EXPECT_EQ(error("execute_python_code", {{"request", {{"timeout_ms", 5}}}}).find("missing field `code`") !=
                  std::string::npos,
              true);
}

}  // namespace
}  // namespace varnoth::testing
