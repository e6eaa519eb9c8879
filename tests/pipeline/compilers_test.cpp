/*
 * Checks what the compilers write for each run target, first as text and then as Python that has
 * to parse and run. Specs mostly go through compile_pipeline_for_target, which plans the pipeline
 * before it looks at the target kind; a few cases call a single compiler with a hand-written
 * schedule. Long outputs are compared with golden files, short ones inline. The last two tests
 * write programs to a temporary directory and start python3, which must be on the path.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "compile_support.hpp"
#include "memory/temp_dir.hpp"
#include "pipeline/pyspark_compiler.hpp"
#include "pipeline/sql_compiler.hpp"
#include "support/error_of.hpp"
#include "support/shell_quoted.hpp"

namespace varnoth::pipeline {
namespace {

using varnoth::testing::shell_quoted;

using namespace testing;
using varnoth::testing::error_of;
using varnoth::testing::TempDir;

std::string every_kind() { return read_file(test_dir() / "fixtures" / "every_kind.json"); }

// Each item ends its own line, so an empty list adds nothing and the next heading follows
// directly.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += item + "\n";
    return out;
}

// The script, then its warnings and errors, as one reviewable text.
std::string rendered(const CompiledPipeline& c) {
    // The flags stand in the text beside the script, so a change of language, target or runnable
    // shows up in the golden file too.
    return c.script + "\n==== language " + c.language + ", target " + c.target_kind + ", runnable " +
           (c.runnable ? "true" : "false") + "\n==== warnings\n" + joined(c.warnings) + "==== errors\n" + joined(c.errors);
}

TEST(Compilers, GoldenScriptPerTargetKind) {
    const std::string spec = every_kind();
    const std::pair<const char*, const char*> targets[] = {
        {"local_stub", "local.txt"},
        {"gcp_bigquery", "bigquery_refused.txt"},
        {"gcp_dataproc", "gcp_dataproc.txt"},
        {"aws_emr_serverless", "aws_emr_serverless.txt"},
        {"aws_glue", "aws_glue.txt"},
    };
    for (const auto& [kind, file] : targets) {
        // The rendered text is also handed to golden(). When VARNOTH_UPDATE_GOLDEN is set, the
        // file is rewritten from it first and the comparison then holds by construction, so the
        // changed files have to be read by a person.
        const std::string actual = rendered(compile_pipeline_for_target(spec, kind));
        EXPECT_EQ(actual, golden(file, actual)) << kind;
    }
    // The BigQuery statements of the same plan (the full script is refused for its Python step).
    const PipelinePlan plan = plan_pipeline(spec);
    // Calling the SQL compiler directly with the normalized spec and its schedule gets past the
    // refusal and still covers the statements.
    const std::string statements = compile_multi_statement_sql(plan.normalized.spec, plan.schedule);
    EXPECT_EQ(statements, golden("bigquery_statements.sql", statements));
}

TEST(Compilers, TargetSelection) {
    const std::string spec = R"j({"steps": [{"id": "a", "sql": "select 1"}]})j";
    // One kind is an alias: `local_filesystem` is reported as `local`.
    EXPECT_EQ(compile_pipeline_for_target(spec, "local_filesystem").target_kind, "local");
    // Kinds are matched exactly. Capitals, a leading blank, a shortened name and an empty string
    // are each refused, and the message repeats the kind as it was given.
    for (const char* kind : {"LOCAL_STUB", " local_stub", "bigquery", ""})
        EXPECT_EQ(error_of([&] { compile_pipeline_for_target(spec, kind); }),
                  std::string("compile_pipeline_for_target: unsupported run_target kind `") + kind + "`");
    // Planning errors come before the kind is looked at.
    EXPECT_EQ(error_of([] { compile_pipeline_for_target("[]", "nope"); }), "pipeline spec must be a JSON object");
}

TEST(Compilers, EdgeCasesOfTheScripts) {
    // Only skipped kinds: not runnable, comments still written.
    auto local = compile_pipeline_for_target(
        R"j({"version": 2, "nodes": [{"id": "p", "kind": "python", "python": "result = 1"}, {"id": "q", "kind": "noop"}],
            "edges": [{"from": "p", "to": "q"}]})j",
        "local_stub");
    // The local target returns its problem in errors together with the script, so a caller has to
    // look at runnable before using the script.
    EXPECT_FALSE(local.runnable);
    EXPECT_EQ(local.errors, std::vector<std::string>{"Local target needs at least one sql step \u2014 add one or switch RunTargets."});
    EXPECT_NE(local.script.find("-- step q (noop) \u2014 handled by a separate subsystem\n"), std::string::npos);

    // BigQuery without any SQL-kind step fails the compilation.
    EXPECT_EQ(error_of([] {
                  // Here the same lack of sql steps throws, so there is no result to inspect.
                  compile_pipeline_for_target(R"j({"version": 2, "nodes": [{"id": "q", "kind": "dq"}]})j", "gcp_bigquery");
              }),
              "pipeline has no SQL-kind steps \u2014 this target needs at least one sql step to run");

    // Spark: two levels of ids with no node, and a transform without predecessors.
    const Json spec = Json::parse(R"j({"nodes": [{"id": "t", "kind": "transform", "column_map": [{"src": "a", "tgt": "b"}]}]})j");
    // The schedule bypasses planning, which is how an id without a node gets this far. `x` is
    // passed over silently: the single warning expected below is about `t`, which has a column_map
    // but nothing upstream to select from.
    auto spark = compile_for_pyspark(spec, Json::parse(R"j({"levels": [["x"], ["t"]]})j"), "aws_glue");
    EXPECT_EQ(spark.target_kind, "aws_glue");
    EXPECT_FALSE(spark.runnable);
    EXPECT_EQ(spark.warnings, std::vector<std::string>{"step `t`: transform with column_map needs at least one upstream node"});
    EXPECT_NE(spark.script.find("# \u2500\u2500 level 1 "), std::string::npos);
    EXPECT_NE(spark.script.find("# step: t (transform, invalid column_map) \u2014 skipped"), std::string::npos);

    // A transform whose only edge is written with source/target still finds its predecessor.
    auto keyed = compile_pipeline_for_target(
        R"j({"version": 2, "nodes": [{"id": "a", "sql": "select 1 as x"},
              {"id": " t ", "kind": "transform", "column_map": [{"src": "x", "tgt": "y"}]}],
            "edges": [{"source": "a", "target": "t"}]})j",
        "local_stub");
    // The id ` t ` is trimmed before edges are matched. If the edge to `t` were missed, the
    // transform would have no upstream node and would leave a warning instead of the view selected
    // from "a".
    EXPECT_TRUE(keyed.warnings.empty());
    EXPECT_NE(keyed.script.find("CREATE OR REPLACE TEMPORARY VIEW \"t\" AS\nSELECT\n    \"x\" AS \"y\"\nFROM \"a\";"),
              std::string::npos);

    // A malformed schedule has no levels.
    EXPECT_EQ(compile_local_script(spec, Json::parse(R"j({"levels": [["t", 5]]})j")).script.find("-- step"), std::string::npos);
}

TEST(Compilers, PythonLiteralsKeepTheLayoutOnlyWhenSafe) {
    // The left side is the raw id, the right side the literal as it stands in the program, quotes
    // included: a"b becomes "a\"b". Line feeds and carriage returns are escaped because either
    // would end a Python line inside the literal.
    const std::pair<const char*, const char*> cases[] = {
        {"plain id", "\"plain id\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nbreak", "\"line\\nbreak\""},
        {"cr\rx", "\"cr\\rx\""},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(python_name_literal(text), literal);
}

// Every program the tables produce is Python that python3 itself accepts.
TEST(Compilers, EveryPySparkProgramParses) {
    // The programs are collected first and checked by a single python3 run. There are 43: one for
    // each of three target kinds, and 8 ids times 5 SQL bodies.
    TempDir dir;
    std::vector<std::string> programs;
    for (const char* kind : {"gcp_dataproc", "aws_emr_serverless", "aws_glue"})
        programs.push_back(compile_pipeline_for_target(every_kind(), kind).script);
    // Each id strains the quoting in its own way: quotes that close a string early, a backslash or
    // quote right before the closing one, and raw line breaks.
    const char* hostile_ids[] = {"a\"b", "\"\"\"", "x\\", "l\nm", "r\rs", "end\"", "q'''", "\\\"\"\"\\"};
    const char* hostile_sql[] = {"select '\"\"\"' as q", "select '\\\\' as b", "select 1 as \"x\"", "select 'a\rb'",
                                 "select '\"\"\"\\\"' as q\n-- \"\"\""};
    for (const char* id : hostile_ids) {
        for (const char* body : hostile_sql) {
            // The id is used as node id, source table, both column names and a node kind, so it
            // reaches the different places where the compiler writes text. The suffixes keep the
            // five ids distinct, and the edge to the fourth node gives the transform the upstream
            // node it needs.
            Json spec = {{"version", 2},
                         {"nodes", {{{"id", id}, {"sql", body}},
                                    {{"id", std::string(id) + "2"}, {"kind", "python"}, {"python", "result = 1"}},
                                    {{"id", std::string(id) + "3"}, {"kind", "source"}, {"source_table", id}},
                                    {{"id", std::string(id) + "4"}, {"kind", "transform"},
                                     {"column_map", {{{"src", id}, {"tgt", id}}}}},
                                    {{"id", std::string(id) + "5"}, {"kind", id}}}},
                         {"edges", {{{"from", id}, {"to", std::string(id) + "2"}},
                                    {{"from", id}, {"to", std::string(id) + "4"}}}}};
            programs.push_back(compile_pipeline_for_target(spec.dump(), "gcp_dataproc").script);
        }
    }
    // The names run from p0.py to p42.py. The checker below collects p*.py, so its own file,
    // check.py, stays out. Writing in binary mode keeps carriage returns as compiled.
    for (size_t i = 0; i < programs.size(); ++i) write_file(dir / ("p" + std::to_string(i) + ".py"), programs[i]);
    // The checker gathers the failures of all programs before it exits with 1, so one run names
    // each program that does not parse.
    write_file(dir / "check.py",
               "import ast, pathlib, sys\n"
               "bad = []\n"
               "for p in sorted(pathlib.Path(sys.argv[1]).glob('p*.py')):\n"
               "    try:\n"
               "        ast.parse(p.read_bytes())\n"
               "    except SyntaxError as e:\n"
               "        bad.append(f'{p.name}: {e}')\n"
               "print('\\n'.join(bad))\n"
               "sys.exit(1 if bad else 0)\n");
    EXPECT_EQ(run_python(shell_quoted((dir / "check.py").string()) + " " + shell_quoted(dir.path().string())), 0);
}

// The sql + python program runs under python3 with the stand-in package and leaves its views.
TEST(Compilers, PySparkProgramRunsWithTheStandIn) {
    TempDir dir;
    // `dou"bled` has a quote in its id, which the SQL of `final` has to double. The target column
    // of `mapped` holds a quote, a semicolon and backticks, and must remain a plain column name.
    const auto compiled = compile_pipeline_for_target(
        R"j({"version": 2, "nodes": [
              {"id": "base", "sql": "select 1 as id union all select 2;"},
              {"id": "dou\"bled", "kind": "python", "python": "result = spark.sql('select id * 2 as id2 from base')"},
              {"id": "rows", "kind": "python", "python": "result = [(7, 'seven')]"},
              {"id": "final", "sql": "select sum(id2) as s from \"dou\"\"bled\""},
              {"id": "mapped", "kind": "transform", "column_map": [{"src": "id2", "tgt": "x\"; DROP `t`"}]}],
            "edges": [{"from": "base", "to": "dou\"bled"}, {"from": "dou\"bled", "to": "final"},
                      {"from": "dou\"bled", "to": "mapped"}]})j",
        "gcp_dataproc");
    // Stops here if the plan is not runnable, since the run below would say nothing useful.
    ASSERT_TRUE(compiled.runnable);
    write_file(dir / "pipeline.py", compiled.script);
    const auto report = dir / "views.json";
    // The assignments come before python3 on the shell line and so hold for that process only.
    // PYTHONPATH lets `pyspark` be found in the test directory, and the report path tells it where
    // to write the views.
    ASSERT_EQ(run_python(shell_quoted((dir / "pipeline.py").string()),
                         "PYTHONPATH=" + shell_quoted((test_dir() / "pyspark_stub").string()) +
                             " VARNOTH_FAKE_SPARK_REPORT=" + shell_quoted(report.string())),
              0);
    // Traced through: base gives 1 and 2, doubling gives 2 and 4, and their sum is 6; `mapped`
    // only renames the column, so 2 and 4 stay. The views appear level by level, with `base` and
    // `rows` first because neither has a predecessor.
    EXPECT_EQ(Json::parse(read_file(report)).dump(),
              R"j({"base":[[1],[2]],"rows":[[7,"seven"]],"dou\"bled":[[2],[4]],"final":[[6]],"mapped":[[2],[4]]})j");
}

}  // namespace
}  // namespace varnoth::pipeline
