// Local runs with Python steps: the compiled program under the real python3 with the stand-in
// pyspark package, and a fake interpreter on PATH for exit codes, signals, volume, stream levels,
// a missing interpreter and a cancel that has to end in KILL.
#include "run_fixture.hpp"
#include "runs/pyspark_run.hpp"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace varnoth::testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class PySparkRun : public RunTest {
protected:
    const Json python_spec = spec_of(Json::array({{{"id", "base"}, {"sql", "select 1 as id union all select 2"}},
                                                  {{"id", "twice"},
                                                   {"kind", "python"},
                                                   {"python", "result = spark.sql('select id * 2 as id2 from base')"}}}),
                                     {{"edges", Json::array({{{"from", "base"}, {"to", "twice"}}})}});

    // A fake "python3" (a shell script) alone on PATH.
    fs::path fake_python(const std::string& body) {
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "python3") << "#!/bin/sh\n" << body << "\n";
        ::chmod((bin / "python3").c_str(), 0700);
        return bin;
    }
    Json run_with_path(const fs::path& bin) {
        EnvGuard path("PATH", bin.string());
        save("p1", python_spec);
        return submit("p1");
    }
    std::vector<memory::PipelineRunLogRow> lines(const std::string& run_id) {
        return memory::list_pipeline_run_logs(*kb_, run_id, 2000);
    }
    const memory::PipelineRunLogRow* line(const std::string& run_id, const std::string& message) {
        static std::vector<memory::PipelineRunLogRow> all;
        all = lines(run_id);
        for (const auto& l : all)
            if (l.message == message) return &l;
        return nullptr;
    }
};

TEST_F(PySparkRun, TheCompiledProgramRunsUnderPython3WithTheStandIn) {
    EnvGuard pythonpath("PYTHONPATH", RUNS_PYSPARK_STUB);
    save("p1", python_spec);
    const Json outcome = submit("p1");
    EXPECT_EQ(outcome["status"], "succeeded") << Json(messages(outcome["run_id"])).dump();
    const auto all = messages(outcome["run_id"]);
    EXPECT_EQ(all[1], "Local execution starting (PySpark via system Python)");
    EXPECT_TRUE(all[2].starts_with("Compiled PySpark script written to "));
    // The publish step may add its own line after the run's last one.
    EXPECT_EQ(all.back().starts_with("publish_") ? all[all.size() - 2] : all.back(), "Run succeeded");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_leases"), 0);
    // The private script folder goes with the run.
    EXPECT_FALSE(fs::exists(fs::path(all[2].substr(std::string("Compiled PySpark script written to ").size()))));
}

TEST_F(PySparkRun, ExitCodesSignalsAndStreamLevels) {
    struct Case {
        const char* label;
        const char* body;
        Json exit_code;
    } cases[] = {{"exit 3",
                  "echo 'stdout error stays info'; echo 'Py4JJavaError: boom' >&2; echo 'step failed here' >&2; "
                  "echo 'it failed.' >&2; echo 'an ERROR' >&2; exit 3",
                  3},
                 {"signal", "kill -9 $$", nullptr}};
    std::vector<std::string> run_ids;
    for (const auto& c : cases) {
        const Json outcome = run_with_path(fake_python(c.body));
        const std::string run_id = outcome["run_id"];
        run_ids.push_back(run_id);
        EXPECT_EQ(outcome["status"], "failed") << c.label;
        const auto* exit_line = line(run_id, lines(run_id)[lines(run_id).size() - 2].message);
        ASSERT_TRUE(exit_line) << c.label;
        EXPECT_TRUE(exit_line->message.starts_with("PySpark pipeline exited with non-zero status.")) << c.label;
        const Json detail = Json::parse(exit_line->detail_json);
        EXPECT_EQ(detail["exit_code"], c.exit_code) << c.label;
        EXPECT_EQ(detail["interpreter"], "python3");
    }
    const std::string run_id = run_ids.front();
    struct Level {
        const char* message;
        const char* level;
    } levels[] = {{"stdout error stays info", "info"},
                  {"Py4JJavaError: boom", "error"},
                  {"step failed here", "error"},
                  {"it failed.", "info"},
                  {"an ERROR", "error"}};
    for (const auto& l : levels) {
        const auto* found = line(run_id, l.message);
        ASSERT_TRUE(found) << l.message;
        EXPECT_EQ(found->level, l.level) << l.message;
    }
}

TEST_F(PySparkRun, FiveThousandLinesPerStreamKeepContiguousSeqs) {
    const Json outcome = run_with_path(
        fake_python("i=0; while [ $i -lt 5000 ]; do echo \"o$i\"; echo \"e$i\" >&2; i=$((i+1)); done"));
    EXPECT_EQ(outcome["status"], "succeeded");
    const std::string run_id = outcome["run_id"];
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_logs WHERE run_id = '" + run_id + "'"),
              count("SELECT MAX(seq) FROM pipeline_run_logs WHERE run_id = '" + run_id + "'"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_logs WHERE run_id = '" + run_id +
                    "' AND (message GLOB 'o[0-9]*' OR message GLOB 'e[0-9]*')"),
              10000);
    // One stream's lines keep their order.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_run_logs a JOIN pipeline_run_logs b ON a.run_id = b.run_id "
                    "WHERE a.run_id = '" + run_id + "' AND a.message = 'o4999' AND b.message = 'o0' AND b.seq < a.seq"),
              1);
}

// A script that prints 20 MB without a line end: the line is kept as its start and a note of its
// length, and the lines after it still come.
TEST_F(PySparkRun, ALineWithoutAnEndIsKeptAsItsStart) {
    const Json outcome = run_with_path(fake_python(
        "/usr/bin/head -c 20000000 /dev/zero | /usr/bin/tr '\\0' x >&2; echo >&2; echo 'Py4JJavaError: after' >&2; exit 1"));
    EXPECT_EQ(outcome["status"], "failed");
    const std::string run_id = outcome["run_id"];
    const auto* cut = line(run_id, std::string(32 * 1024, 'x') + " ... [a line of 20000000 bytes, cut to its first 32768]");
    ASSERT_TRUE(cut) << Json(messages(run_id)).dump().substr(0, 2000);
    const auto* after = line(run_id, "Py4JJavaError: after");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->level, "error");
}

TEST_F(PySparkRun, NoInterpreterOnThePath) {
    const fs::path empty = dir_ / "empty";
    fs::create_directories(empty);
    const Json outcome = run_with_path(empty);
    EXPECT_EQ(outcome["status"], "failed");
    EXPECT_TRUE(line(outcome["run_id"],
                     "No Python interpreter found. Install Python 3 (and `pip install pyspark`) to run this pipeline "
                     "locally. Tried: python3, python (python: No such file or directory)"))
        << Json(messages(outcome["run_id"])).dump();
}

TEST_F(PySparkRun, CancelEndsAChildThatIgnoresTermWithKill) {
    const fs::path bin = fake_python("trap '' TERM; echo started; sleep 60 & wait; sleep 60");
    EnvGuard path("PATH", bin.string() + ":/usr/bin:/bin");
    save("p1", python_spec);
    EXPECT_FALSE(submit_and_cancel_at("p1", "started").empty());
}

TEST(PySparkHelpers, CandidatesAndErrorLines) {
    EXPECT_EQ(runs::python_candidates(std::nullopt), (std::vector<std::string>{"python3", "python"}));
    EXPECT_EQ(runs::python_candidates(" python "), (std::vector<std::string>{"python", "python3"}));
    EXPECT_EQ(runs::python_candidates("  "), (std::vector<std::string>{"python3", "python"}));
    EXPECT_TRUE(runs::line_looks_like_error("py4j.protocol: x"));
    EXPECT_FALSE(runs::line_looks_like_error("  Py4J later in the line"));
    EXPECT_TRUE(runs::line_looks_like_error("Traceback (most recent call last):"));
}

}  // namespace
}  // namespace varnoth::testing
