// Notebooks, the registration check, question runs and insight specs as the page and the agent
// call them, on a fresh knowledge base per test.
#include "memory/stored_values.hpp"
#include "support/kb_command_test.hpp"

#include <regex>
#include <vector>

namespace varnoth::testing {
namespace {

// Shared fixture: the four aliases below give their tests separate suite names while all of them
// use these helpers and the command, error and count helpers of the base. Tests act through
// commands, as a caller would, and drop to exec only for state that commands do not let them
// choose, such as timestamps or bulk rows.
class ArtifactsTest : public KbCommandTest {
protected:
    // Runs SQL past the commands. The connection is a local, so this helper holds it for just the
    // one statement and not while a later command runs.
    void exec(const std::string& sql) {
        auto conn = kb_->acquire();
        conn->exec(sql);
    }
    // Returns the keys in iteration order, so comparing the result checks the order of the fields
    // as well as their names. The notebook test expects id before cells_json, which holds only
    // while Json keeps insertion order; a sorting object type would break it.
    static std::vector<std::string> keys_of(const Json& object) {
        std::vector<std::string> keys;
        for (const auto& [key, _] : object.items()) keys.push_back(key);
        return keys;
    }
    // Passing 0 to rfind allows a match at position 0 only, so the rest of a long message is not
    // searched. An empty prefix matches any text.
    static bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
};

// ---- Notebooks

using Notebooks = ArtifactsTest;

TEST_F(Notebooks, SaveCreatesOverwritesAndReadsBackUnparsed) {
    // The cells text "abc" is deliberately not JSON: it has to be stored and returned untouched,
    // so a parse step added to the save would fail here.
    const Json a = ok("save_byoc_notebook", {{"name", "n"}, {"description", "d"}, {"cellsJson", "abc"}, {"workspaceId", "ws"}});
    const Json b = ok("save_byoc_notebook", {{"name", "n"}, {"cellsJson", "[]"}});
    ASSERT_TRUE(a.is_number_integer());
    // Both saves use the name "n", so a name does not identify a notebook; without an id each save
    // creates a new row.
    EXPECT_NE(a, b);

    const Json row = ok("get_byoc_notebook", {{"id", a}});
    EXPECT_EQ(keys_of(row), (std::vector<std::string>{"id", "name", "description", "cells_json", "workspace_id",
                                                      "created_at", "updated_at"}));
    EXPECT_EQ(row["cells_json"], "abc");
    EXPECT_EQ(row["description"], "d");
    // regex_match must cover the whole string, so this pins a space between date and time and
    // leaves no room for a "T", fractions of a second or a zone suffix.
    EXPECT_TRUE(std::regex_match(row["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    // An overwrite without description or workspace clears both; an empty name is kept as given.
    EXPECT_EQ(ok("save_byoc_notebook", {{"id", a}, {"name", ""}, {"cellsJson", "{}"}}), a);
    const Json after = ok("get_byoc_notebook", {{"id", a}});
    EXPECT_EQ(after["name"], "");
    EXPECT_TRUE(after["description"].is_null());
    EXPECT_TRUE(after["workspace_id"].is_null());
    EXPECT_EQ(after["cells_json"], "{}");
}

// An id in the request means overwrite, not "create with this id". Saving to a missing row is an
// error and must not insert one, while reading the same id is no error and gives null.
TEST_F(Notebooks, SavingUnderAnUnknownIdFailsAndStoresNothing) {
    EXPECT_EQ(error("save_byoc_notebook", {{"id", 999}, {"name", "lost"}, {"cellsJson", "[]"}}), "Notebook 999 not found");
    EXPECT_EQ(count("SELECT COUNT(*) FROM byoc_notebooks"), 0);
    EXPECT_TRUE(ok("get_byoc_notebook", {{"id", 999}}).is_null());
}

TEST_F(Notebooks, CellsTextIsCappedInBytesNotCharacters) {
    const std::size_t limit = memory::kMetadataPayloadLimit;
    // Checks both sides of the limit: exactly the limit is accepted, one byte more is refused, and
    // the error names the column and the actual size.
    EXPECT_TRUE(ok("save_byoc_notebook", {{"name", "n"}, {"cellsJson", bytes(limit)}}).is_number_integer());
    EXPECT_EQ(error("save_byoc_notebook", {{"name", "n"}, {"cellsJson", bytes(limit + 1)}}),
              size_error("byoc_notebooks.cells_json", limit + 1));
    // The euro sign takes three bytes in UTF-8, so 100'000 characters are 300'000 bytes. The size
    // in the expected error tells the two ways of counting apart.
    std::string euros;
    for (int i = 0; i < 100'000; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(error("save_byoc_notebook", {{"name", "n"}, {"cellsJson", euros}}),
              size_error("byoc_notebooks.cells_json", 300'000));
    // Only the save at exactly the limit left a row; both refused saves stored nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM byoc_notebooks"), 1);
}

TEST_F(Notebooks, ListIsMostRecentlyUpdatedFirstAndDeleteIsQuiet) {
    EXPECT_EQ(ok("list_byoc_notebooks"), Json::array());
    const Json a = ok("save_byoc_notebook", {{"name", "A"}, {"cellsJson", "[]"}});
    const Json b = ok("save_byoc_notebook", {{"name", "B"}, {"cellsJson", "[]"}});
    // Stored times have a resolution of one second, so two quick saves could tie and leave the
    // order undecided. Fixed dates in the past put B ahead of A, and the later save of A then has
    // to move it to the front with the current time.
    exec("UPDATE byoc_notebooks SET updated_at = '2000-01-01 00:00:00' WHERE name = 'A'");
    exec("UPDATE byoc_notebooks SET updated_at = '2001-01-01 00:00:00' WHERE name = 'B'");
    EXPECT_EQ(ok("list_byoc_notebooks")[0]["name"], "B");
    ok("save_byoc_notebook", {{"id", a}, {"name", "A"}, {"cellsJson", "[1]"}});
    const Json list = ok("list_byoc_notebooks");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "A");
    EXPECT_EQ(list[0]["cells_json"], "[1]");

    // Deleting twice gives null both times: a row that is already gone is not an error, unlike
    // saving to a missing id.
    EXPECT_TRUE(ok("delete_byoc_notebook", {{"id", b}}).is_null());
    EXPECT_TRUE(ok("delete_byoc_notebook", {{"id", b}}).is_null());
    EXPECT_TRUE(ok("get_byoc_notebook", {{"id", b}}).is_null());
    EXPECT_EQ(ok("list_byoc_notebooks").size(), 1u);
}

// ---- Registration check

using RegistrationCheck = ArtifactsTest;

// Pins the order of the checks: entrypoint first, then the input schema, then the output schema.
// Several cases break more than one field, so swapping two checks changes which prefix is
// reported.
TEST_F(RegistrationCheck, FirstFailureIsReportedAndNothingRuns) {
    struct Case {
        const char* label;
        const char* entrypoint;
        const char* input;
        const char* output;
        const char* error_prefix;  // nullptr: succeeds
    };
    // The passing case names a script path that need not exist and uses null and [] as schemas:
    // the check asks only that the texts parse, not that they are objects or that the entrypoint
    // can be opened.
    const Case cases[] = {
        {"blank entrypoint wins over broken schemas", "   ", "{", "{", "entrypoint is required"},
        {"non-breaking space is blank", "\xC2\xA0", "{}", "{}", "entrypoint is required"},
        {"empty text is not JSON", "m.py", "", "{}", "input_schema_json: "},
        {"two values", "m.py", "{} {}", "{}", "input_schema_json: "},
        {"input reported before output", "m.py", "[", "[", "input_schema_json: "},
        {"broken output", "m.py", "{}", "{\"a\":}", "output_schema_json: "},
        {"any JSON value passes", "does/not/exist.py", "null", "[]", nullptr},
    };
    for (const auto& c : cases) {
        const Json input = {{"entrypoint", c.entrypoint}, {"inputSchemaJson", c.input}, {"outputSchemaJson", c.output}};
        if (!c.error_prefix) {
            // Compares the dumped text rather than the parsed value, so key order and the exact
            // wording of the message are fixed too.
            EXPECT_EQ(ok("test_byoc_registration_sample", {{"input", input}}).dump(),
                      R"({"ok":true,"message":"Schemas parse. Sample row execution still routes through pipeline / )"
                      R"(run targets when enabled."})")
                << c.label;
            continue;
        }
        const std::string text = error("test_byoc_registration_sample", {{"input", input}});
        EXPECT_EQ(text.rfind(c.error_prefix, 0), 0u) << c.label << ": " << text;
        // The entrypoint message is complete in itself. A schema prefix ends in a colon, so the
        // text must be longer than the prefix, which shows that a reason follows it.
        if (std::string(c.error_prefix) != "entrypoint is required") {
            EXPECT_GT(text.size(), std::string(c.error_prefix).size()) << c.label;
        }
    }
    // outputSchemaJson is left out here. The error must name the outer argument `input`, since
    // decoding fails before the checks above are reached.
    const std::string missing =
        error("test_byoc_registration_sample", {{"input", {{"entrypoint", "m"}, {"inputSchemaJson", "{}"}}}});
    EXPECT_NE(missing.find("`input`"), std::string::npos) << missing;
}

// ---- Question runs

using QuestionRuns = ArtifactsTest;

TEST_F(QuestionRuns, RecordStoresPlanningAndNullsByDefault) {
    const std::string id = ok("record_question_run", {{"args", {{"workspace_id", "ws"}, {"question", "why?"}}}});
    // The part after "qr_" is a version 4 UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b. Three prefix characters plus 36 give the 39 checked next.
    EXPECT_TRUE(std::regex_match(id, std::regex("qr_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(id.size(), 39u);
    const Json run = ok("get_question_run", {{"questionRunId", id}});
    EXPECT_EQ(run["status"], "planning");
    EXPECT_EQ(run["question"], "why?");
    // The bound, a moment in 2020, tells milliseconds from seconds: a present-day time in seconds
    // is about a thousand times smaller and would fail.
    EXPECT_GT(run["started_at_ms"].get<std::int64_t>(), 1'600'000'000'000);
    for (const char* key : {"agent_run_id", "sql_text", "evidence_pack_snapshot_id", "estimated_bytes", "bytes_scanned",
                            "error", "finished_at_ms"})
        EXPECT_TRUE(run[key].is_null()) << key;
    EXPECT_TRUE(ok("get_question_run", {{"questionRunId", "qr_none"}}).is_null());
}

TEST_F(QuestionRuns, StatusWordsAreCheckedAndArgumentsReadStrictly) {
    // Starts from the two required fields and lays the extra ones over them, replacing a key that
    // is already there, then wraps the result in "args" as the command expects.
    const auto record = [](const Json& extra) {
        Json args = {{"workspace_id", "ws"}, {"question", "q"}};
        for (const auto& [k, v] : extra.items()) args[k] = v;
        return Json{{"args", args}};
    };
    const std::string complete = ok("record_question_run", record({{"status", "complete"}}));
    EXPECT_EQ(ok("get_question_run", {{"questionRunId", complete}})["status"], "complete");
    // A byte estimate is signed and stored as given, so -1 survives. An explicit null for an
    // optional text counts as not given.
    const std::string negative = ok("record_question_run", record({{"estimated_bytes", -1}, {"sql_text", nullptr}}));
    EXPECT_EQ(ok("get_question_run", {{"questionRunId", negative}})["estimated_bytes"], -1);

    // A status in the wrong case or misspelled would otherwise be stored as "failed".
    for (const char* status : {"Complete", "", "completed"}) {
        const std::string text = error("record_question_run", record({{"status", status}}));
        EXPECT_NE(text.find("unknown question run status"), std::string::npos) << status << ": " << text;
    }
    // Fields inside args are in snake case, while outer arguments such as questionRunId are in
    // camel case. Numbers are not coerced either: 1.5 and "5" are both refused for an integer
    // field.
    EXPECT_TRUE(starts_with(error("record_question_run", {{"args", {{"workspaceId", "ws"}, {"question", "q"}}}}),
                            "invalid args `args`"));
    EXPECT_TRUE(starts_with(error("record_question_run", record({{"estimated_bytes", 1.5}})), "invalid args `args`"));
    EXPECT_TRUE(starts_with(error("record_question_run", record({{"estimated_bytes", "5"}})), "invalid args `args`"));
    // Two rows, from the "complete" run and the one with the negative estimate: none of the
    // refused requests left anything behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM question_runs"), 2);
}

TEST_F(QuestionRuns, FinalizeKeepsUngivenValuesAndRefusesUnknownRuns) {
    const std::string id = ok("record_question_run", {{"args", {{"workspace_id", "ws"}, {"question", "q"}}}});
    ok("finalize_question_run",
       {{"args", {{"question_run_id", id}, {"status", "complete"}, {"bytes_scanned", 77}, {"error", "late"}}}});
    const Json first = ok("get_question_run", {{"questionRunId", id}});
    // bytes_scanned is omitted and error is an explicit null. Both mean "keep the stored value",
    // so 77 and "late" must survive; this command cannot clear a value by sending null. It also
    // accepts going back from complete to running.
    ok("finalize_question_run", {{"args", {{"question_run_id", id}, {"status", "running"}, {"error", nullptr}}}});
    const Json second = ok("get_question_run", {{"questionRunId", id}});
    EXPECT_EQ(second["status"], "running");
    EXPECT_EQ(second["bytes_scanned"], 77);
    EXPECT_EQ(second["error"], "late");
    // Greater or equal, because both calls may fall within the same millisecond.
    EXPECT_GE(second["finished_at_ms"].get<std::int64_t>(), first["finished_at_ms"].get<std::int64_t>());

    EXPECT_EQ(error("finalize_question_run", {{"args", {{"question_run_id", "qr_x"}, {"status", "complete"}}}}),
              "Question run qr_x not found");
    EXPECT_NE(error("finalize_question_run", {{"args", {{"question_run_id", id}, {"status", "done"}}}})
                  .find("unknown question run status"),
              std::string::npos);
    // The refused status "done" must not have touched the row, which still holds the value from
    // the second call.
    EXPECT_EQ(ok("get_question_run", {{"questionRunId", id}})["status"], "running");
    EXPECT_EQ(count("SELECT COUNT(*) FROM question_runs"), 1);
}

TEST_F(QuestionRuns, ListIsNewestFirstWithDefaultAndCap) {
    // Inserts 510 runs whose start time equals their number, so positions can be worked out:
    // newest first, the default page of 50 runs from 510 down to 461. 510 rows also exceed the cap
    // of 500, so a limit of 1000 shows the cap at work.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 510) "
         "INSERT INTO question_runs (question_run_id, workspace_id, question, status, started_at_ms) "
         "SELECT 'qr_' || i, 'ws', 'q', 'ready', i FROM n");
    const Json runs = ok("list_question_runs", {{"workspaceId", "ws"}});
    ASSERT_EQ(runs.size(), 50u);
    EXPECT_EQ(runs[0]["started_at_ms"], 510);
    EXPECT_EQ(runs[49]["started_at_ms"], 461);
    EXPECT_EQ(ok("list_question_runs", {{"workspaceId", "ws"}, {"limit", 1000}}).size(), 500u);
    // Zero is a real limit and gives an empty list, not the default of 50. A negative limit is
    // refused as an argument, and workspace ids are matched with regard to case.
    EXPECT_EQ(ok("list_question_runs", {{"workspaceId", "ws"}, {"limit", 0}}), Json::array());
    EXPECT_EQ(ok("list_question_runs", {{"workspaceId", "WS"}}), Json::array());
    EXPECT_TRUE(starts_with(error("list_question_runs", {{"workspaceId", "ws"}, {"limit", -1}}), "invalid args `limit`"));
}

// ---- Insight specs

using InsightSpecCommands = ArtifactsTest;

TEST_F(InsightSpecCommands, AttachStoresTheTextAndListsNewestFirst) {
    // Irregular spacing and unsorted keys: parsing the text and writing it out again would change
    // it, so the comparison below shows that the original text is stored.
    const std::string option = R"({ "b": 1,  "a": [ ] })";
    // The default question run id has no row behind it, so each attach made through this lambda
    // also shows that a spec can be stored without its run.
    const auto attach = [](const Json& extra) {
        Json args = {{"question_run_id", "qr_missing"}, {"workspace_id", "ws"}, {"echarts_option_json", "{}"}};
        for (const auto& [k, v] : extra.items()) args[k] = v;
        return Json{{"args", args}};
    };
    const std::string first = ok("attach_insight_spec", attach({{"echarts_option_json", option}, {"generated_by", "agent"}}));
    // "USER" is not refused but ends up stored as "recommender", as checked below. This is the
    // opposite of the run status, where an unknown word is an error.
    const std::string second = ok("attach_insight_spec", attach({{"generated_by", "USER"}, {"chart_kind", "bar"}}));
    // Both specs may be created in the same millisecond, so the first is made older by hand to fix
    // the list order.
    exec("UPDATE insight_specs SET created_at_ms = 1 WHERE insight_spec_id = '" + first + "'");
    EXPECT_EQ(first.size(), 40u);

    const Json row = ok("get_insight_spec", {{"insightSpecId", first}});
    EXPECT_EQ(row["echarts_option_json"], option);
    EXPECT_EQ(row["generated_by"], "agent");
    EXPECT_TRUE(row["chart_kind"].is_null());
    const Json list = ok("list_insight_specs_for_question_run", {{"questionRunId", "qr_missing"}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["insight_spec_id"], second);
    EXPECT_EQ(list[0]["generated_by"], "recommender");
    EXPECT_EQ(ok("list_insight_specs_for_question_run", {{"questionRunId", "qr_other"}}), Json::array());
    EXPECT_TRUE(ok("get_insight_spec", {{"insightSpecId", "ins_none"}}).is_null());

    EXPECT_TRUE(starts_with(error("attach_insight_spec", attach({{"echarts_option_json", "{} x"}})),
                            "echarts_option_json must be valid JSON: "));
    EXPECT_TRUE(starts_with(error("attach_insight_spec", attach({{"echarts_option_json", Json::object()}})),
                            "invalid args `args`"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM insight_specs"), 2);
}

// ---- Without a knowledge base

TEST_F(ArtifactsTest, EveryStoreCommandWaitsForTheKnowledgeBase) {
    // Takes away the knowledge base the fixture set up, so each command below meets a runtime that
    // has none.
    runtime_->app->knowledge_base->set(nullptr);
    struct Case {
        const char* command;
        Json args;
        const char* message;
    };
    // The oversized cells and the broken option "{" would fail their own checks, yet the missing
    // store is what gets reported: the store is looked up before values are judged. Notebook
    // commands use a different message from the others, and both are compared in full.
    const Case cases[] = {
        {"save_byoc_notebook", {{"name", "n"}, {"cellsJson", bytes(memory::kMetadataPayloadLimit + 1)}},
         "Database not initialized"},
        {"list_byoc_notebooks", Json::object(), "Database not initialized"},
        {"get_byoc_notebook", {{"id", 1}}, "Database not initialized"},
        {"delete_byoc_notebook", {{"id", 1}}, "Database not initialized"},
        {"record_question_run", {{"args", {{"workspace_id", "ws"}, {"question", "q"}}}}, "Knowledge base not initialized"},
        {"finalize_question_run", {{"args", {{"question_run_id", "q"}, {"status", "ready"}}}},
         "Knowledge base not initialized"},
        {"get_question_run", {{"questionRunId", "q"}}, "Knowledge base not initialized"},
        {"list_question_runs", {{"workspaceId", "ws"}}, "Knowledge base not initialized"},
        {"attach_insight_spec",
         {{"args", {{"question_run_id", "q"}, {"workspace_id", "ws"}, {"echarts_option_json", "{"}}}},
         "Knowledge base not initialized"},
        {"get_insight_spec", {{"insightSpecId", "i"}}, "Knowledge base not initialized"},
        {"list_insight_specs_for_question_run", {{"questionRunId", "q"}}, "Knowledge base not initialized"},
        {"build_insight_catalog", {{"schemaJson", "{}"}}, "Knowledge base not initialized"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.message) << c.command;
    // Arguments are refused before the knowledge base is looked at.
    EXPECT_TRUE(starts_with(error("get_question_run"), "invalid args `questionRunId`"));
}

}  // namespace
}  // namespace varnoth::testing
