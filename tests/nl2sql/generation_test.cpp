// SQL generation and its streamed form through the dispatcher, against the scripted Ollama fake.
#include "memory/knowledge_base.hpp"
#include "memory/semantic_layer_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/prompt_texts.hpp"
#include "nl2sql/schema_signature.hpp"
#include "nl2sql/soft_warnings.hpp"
#include "nl2sql/sql_stream.hpp"
#include "nl2sql_fixture.hpp"
#include "sessions/fake_engine.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::EndsWith;
using ::testing::Not;

// Builds a request with a caller's system message followed by the question. The role is written
// USER in capitals on purpose of coverage: the tests below expect it to reach the model as
// lower-case user.
Json ask(const std::string& question, const std::string& schema = kEmployeesSchema) {
    return {{"messages", Json::array({{{"role", "system"}, {"content", "page directive"}},
                                      {{"role", "USER"}, {"content", question}}})},
            {"schema", schema}};
}

class GenerateSqlTest : public Nl2SqlFixture {};

TEST_F(GenerateSqlTest, FirstReplyThatPassesIsTheAnswerAfterOneCall) {
    // The blanks and line feeds around the reply must be gone from the answer, which is compared
    // with the bare reply text.
    reply("  " + sql_reply("SELECT name FROM employees") + "\n\n");
    ::testing::internal::CaptureStderr();
    Json answer = ok("generate_sql", ask("list the staff"));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, sql_reply("SELECT name FROM employees"));
    EXPECT_EQ(model().request_count(), 1u);
    EXPECT_THAT(log, HasSubstr("(llm_attempts=1, full_chart_registry=false, mode=Auto)"));
    Json body = sent(0);
    // Index 0 holds the system prompt built for the call, so the caller's own system message comes
    // second and the question last.
    EXPECT_EQ(body["messages"][1]["content"], "page directive");
    EXPECT_EQ(body["messages"].back()["content"], "list the staff");
}

TEST_F(GenerateSqlTest, FailingReplyIsRepairedWithTheValidationFeedback) {
    // The schema has no salary column, so this reply fails validation and uses up the first
    // attempt; the second scripted reply is the corrected one.
    reply(sql_reply("SELECT salary FROM employees"));
    reply(sql_reply("SELECT id FROM employees"));
    ::testing::internal::CaptureStderr();
    Json answer = ok("generate_sql", ask("salaries"));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("llm_attempts=2"));
    EXPECT_EQ(answer, sql_reply("SELECT id FROM employees"));
    ASSERT_EQ(model().request_count(), 2u);
    // The feedback travels as an extra user turn at the end of the second request, after the
    // original question.
    Json last = sent(1)["messages"].back();
    EXPECT_EQ(last["role"], "user");
    EXPECT_THAT(last["content"].get<std::string>(), StartsWith("Validation feedback from previous attempt:\nSQL block 1 failed validation: Unknown column"));
    EXPECT_THAT(last["content"].get<std::string>(),
                EndsWith("\nReturn corrected SQL response with fenced sql block(s), preserving intent."));
    // The feedback is not part of the stored conversation.
    Json stored = Json::parse(*kb().acquire()->query_text("SELECT messages_json FROM llm_conversation_context"));
    // Were the feedback stored, a later question in the same conversation would be sent along with
    // complaints about SQL the user never saw.
    for (const Json& m : stored) EXPECT_THAT(m["content"].get<std::string>(), Not(HasSubstr("Validation feedback")));
}

TEST_F(GenerateSqlTest, TwoFailuresFallBackToTheSafeQueryOrFail) {
    // The two replies fail in different ways: one has no SQL block at all, the other reads a table
    // the schema does not list. Both count as failed attempts.
    reply("no sql here");
    reply(sql_reply("SELECT * FROM payroll"));
    ::testing::internal::CaptureStderr();
    std::string answer = ok("generate_sql", ask("anything"));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[varnoth][llm] generate_sql fallback engaged: "));
    // The answer keeps the shape of a model reply, with an explanation, a fenced query and a chart
    // tag, so a reader of normal answers can handle it too.
    EXPECT_THAT(answer, StartsWith("I could not produce a fully validated model response after retries"));
    EXPECT_THAT(answer, HasSubstr("```sql\nSELECT * FROM \"employees\""));
    EXPECT_THAT(answer, EndsWith("[CHART_TYPE: table]"));

    // A schema without tables has no fallback: the last reply's failure is the error.
    reply("no sql here");
    reply("still none");
    std::string failure = error("generate_sql", ask("anything", R"({"tables":[]})"));
    EXPECT_THAT(failure, StartsWith("LLM SQL response failed validation after retries: "));
    // The count runs over both halves of the test: two attempts for the first question and two for
    // this one, so neither made a third call.
    EXPECT_EQ(model().request_count(), 4u);
}

// The fallback is quoted for the engine active now: a schema text naming BigQuery made a
// PostgreSQL engine's fallback quote in backticks.
TEST_F(GenerateSqlTest, TheFallbackIsQuotedForTheActiveEngine) {
    // The dotted name makes the dialect visible: PostgreSQL quotes hr and staff apart, whereas
    // BigQuery would put one pair of backticks around the whole path.
    const std::string schema =
        R"({"engine_kind":"bigquery","tables":[{"name":"hr.staff","columns":[{"name":"id","data_type":"INT64"}]}]})";
    // Calling app() builds the runtime if needed, and the engine is swapped in before the request
    // so that the fallback sees it.
    app().app->active_engine->set(std::make_shared<FakeEngine>("postgresql"));
    reply("no sql here");
    reply("still none");
    ::testing::internal::CaptureStderr();
    std::string answer = ok("generate_sql", ask("anything", schema));
    ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(answer, HasSubstr("```sql\nSELECT * FROM \"hr\".\"staff\" LIMIT 200\n```"));
}

TEST_F(GenerateSqlTest, ModeContractPlanAndSoftWarningNote) {
    // Valid against the schema yet questionable in style, so the reply is accepted on the first
    // attempt and earns warnings instead of a retry.
    const std::string sql = "SELECT * FROM employees CROSS JOIN employees";
    reply(sql_reply(sql));
    Json args = ask("everything");
    args["analysisMode"] = "advanced_sql";
    // An empty plan must behave like no plan: the prompt is checked below for the absence of the
    // plan heading.
    args["decompositionPlan"] = "";
    args["compactSchema"] = nullptr;
    ::testing::internal::CaptureStderr();
    std::string answer = ok("generate_sql", args);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("mode=AdvancedSql)"));
    // The expected note is computed with the same function the command relies on, so rewording a
    // warning does not break this test. What stays fixed is the framing: a blank line, the Note
    // bracket, and the warnings joined by single blanks.
    auto warnings = collect_sql_generation_soft_warnings({sql}, {true, false});
    // Guards the access to the first warning and makes sure the joining of several is really
    // exercised.
    ASSERT_GE(warnings.size(), 2u);
    std::string note = "\n\n[Note: " + warnings[0];
    for (size_t i = 1; i < warnings.size(); ++i) note += " " + warnings[i];
    EXPECT_EQ(answer, sql_reply(sql) + note + "]");
    EXPECT_THAT(system_prompt(0), HasSubstr("\nMode contract: ADVANCED SQL mode."));
    EXPECT_THAT(system_prompt(0), Not(HasSubstr("Query decomposition plan")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_pack_snapshots"), 1);  // null compactSchema is true

    reply(sql_reply("SELECT id FROM employees"));
    // The same arguments are reused with a real plan and another mode, which shows that both
    // blocks depend on the request and not on the previous call.
    args["decompositionPlan"] = "{\"steps\":[]}";
    args["analysisMode"] = "basic_sql";
    ok("generate_sql", args);
    EXPECT_THAT(system_prompt(1), HasSubstr("### Query decomposition plan (execute faithfully in your SQL) ###\n{\"steps\":[]}\n"));
    EXPECT_THAT(system_prompt(1), HasSubstr("BASIC SQL mode"));
}

TEST_F(GenerateSqlTest, ProviderErrorIsReturnedUnchangedAndNothingIsStored) {
    // A provider error is not a failed validation. One response is scripted and one request is
    // expected, so the error must end the call with neither a retry nor a fallback query.
    model().script_chat({500, R"({"error":"boom"})"});
    EXPECT_EQ(error("generate_sql", ask("anything")), "Ollama API Error: 500 Internal Server Error");
    EXPECT_EQ(model().request_count(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM llm_conversation_context"), 0);
}

TEST_F(GenerateSqlTest, PromptCarriesTheKnowledgeContextAndTheCompactSchema) {
    app();
    // The semantic rows below are filed under the hash of the exact schema text that ask() sends;
    // a signature of reformatted JSON would be a different key.
    const std::string signature = schema_signature(kEmployeesSchema);
    memory::upsert_entry(kb(), "headcount", "count of employees");
    memory::rewrite_semantic_model(kb(), signature, [](const auto&) { return std::string(R"({"grain":"employee"})"); });
    // The expression is padded with blanks that the prompt must not show. The optional fields left
    // unset appear there as grain=row and dialect=generic.
    memory::upsert_semantic_metric(kb(), {"m1", signature, "staff", "  COUNT(*) ", std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, "", ""});
    // With no scope given, the synonym is printed as [global].
    memory::upsert_semantic_synonym(kb(), {"s1", signature, "Staff", "employees", std::nullopt, "", ""});
    reply(sql_reply("SELECT id FROM employees"));
    ok("generate_sql", ask("how many staff"));

    // The evidence pack's pruned schema: kept tables and columns, names and types only.
    const std::string pruned = R"({"engine_kind":"local_filesystem","tables":[{"name":"employees","columns":[)"
                               R"({"name":"id","data_type":"INTEGER"},{"name":"name","data_type":"VARCHAR"}]}]})";
    // The whole prompt is spelled out so that the order of the blocks and the line feeds between
    // them are fixed, which substring checks would miss. Compared with the schema sent, the pruned
    // one has lost the nullable flags and carries engine_kind first. The lone line feed before the
    // closing instructions remains even though this request has no plan and no mode block.
    const std::string golden =
        std::string(prompt_texts::kSqlSystemOpening) + pruned +
        "\n"
        "\n### Active engine: DuckDB ###\nSQL should be valid DuckDB / ANSI SQL for the registered tables.\n"
        "\n\n### Business Context & Custom Definitions ###\n"
        "The user's organization has defined the following terms and metrics. You MUST follow these definitions "
        "exactly when generating SQL:\n"
        "- **headcount**: count of employees\n"
        "\n\n### Agent-discovered semantic model (JSON) ###\n"
        "Use this for join keys, grain, measures and dimensions when relevant:\n"
        "{\"grain\":\"employee\"}\n"
        "\n### Known metrics (use these exact SQL expressions) ###\n"
        "- staff [grain=row, dialect=generic] :: COUNT(*)\n"
        "\n### Synonyms / Glossary (map user terms to canonical names) ###\n"
        "- \"Staff\" → employees [global]\n"
        "\n"
        "Answer the user conversationally.\n" +
        std::string(prompt_texts::kCompactChartRules) + std::string(prompt_texts::kSqlSystemClosingRules);
    EXPECT_EQ(system_prompt(0), golden);
    // The LIKE patterns fix just the prefixes of the two identifiers, as the rest may differ from
    // run to run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_pack_snapshots WHERE surface = 'generate_sql' AND "
                    "call_id LIKE 'generate_sql:%' AND snapshot_id LIKE 'eps_sql_%' AND query = 'how many staff'"),
              1);

    // The raw schema as sent, and no snapshot.
    reply(sql_reply("SELECT id FROM employees"));
    Json args = ask("how many staff");
    args["compactSchema"] = false;
    ok("generate_sql", args);
    EXPECT_THAT(system_prompt(1), HasSubstr("Here is the JSON schema:\n" + kEmployeesSchema + "\n"));
    // Still one row, the one left by the first call, so turning compaction off wrote no second
    // snapshot.
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_pack_snapshots"), 1);
}

TEST_F(GenerateSqlTest, StoredConversationReplacesTheTurnsWithinItsCaps) {
    // Both values lie below the allowed range, so the counts read further down prove the clamping
    // and not the configuration.
    configure([](LlmConfig& c) {
        c.context_reuse_max_messages = 0;  // raised to 2
        c.context_reuse_ttl_seconds = 10;  // raised to 60
    });
    // After this call the store holds two turns, the question and the reply, which already fills
    // the cap of 2.
    reply(sql_reply("SELECT id FROM employees"));
    ok("generate_sql", ask("first"));
    reply(sql_reply("SELECT name FROM employees"));
    Json second = ask("second");
    // A trailing assistant message shows that the new question is found by role and not by
    // position: second must be picked, and ignored must not be sent.
    second["messages"].push_back({{"role", "assistant"}, {"content", "ignored"}});
    ok("generate_sql", second);

    // This call's system message, then the stored turns and the last non-assistant input.
    Json messages = sent(1)["messages"];
    ASSERT_EQ(messages.size(), 4u);  // system prompt, page directive, stored assistant reply, new question
    EXPECT_EQ(messages[1]["content"], "page directive");
    EXPECT_EQ(messages[2]["role"], "assistant");
    // The stored turns plus the new question make first, reply, second; the cap of 2 drops the
    // oldest, so first is no longer sent. The role has also been turned to lower case.
    EXPECT_EQ(messages[3], Json({{"role", "user"}, {"content", "second"}}));
    EXPECT_EQ(count("SELECT message_count FROM llm_conversation_context"), 2);
    EXPECT_EQ(count("SELECT ttl_seconds FROM llm_conversation_context"), 60);

    configure([](LlmConfig& c) {
        c.context_reuse_max_messages = 100;      // lowered to 50
        c.context_reuse_ttl_seconds = 1000000;  // lowered to 86400
    });
    reply(sql_reply("SELECT id FROM employees"));
    // The configuration is read anew for this call, so the raised limits apply to a conversation
    // that was stored under the lower ones.
    ok("generate_sql", ask("third"));
    EXPECT_EQ(count("SELECT ttl_seconds FROM llm_conversation_context"), 86400);
    // Two turns were left by the second call and this one adds its question and reply: 2 + 2 = 4,
    // well under the new cap of 50.
    EXPECT_EQ(count("SELECT message_count FROM llm_conversation_context"), 4);

    // An expired conversation is deleted and the input is sent whole.
    kb().acquire()->execute("UPDATE llm_conversation_context SET created_at = datetime('now', '-1 day')");
    reply(sql_reply("SELECT id FROM employees"));
    ok("generate_sql", ask("fourth"));
    // The fourth request has index 3, as the fake counts requests over the whole test.
    EXPECT_EQ(sent(3)["messages"][1]["content"], "page directive");
    EXPECT_EQ(count("SELECT message_count FROM llm_conversation_context"), 2);  // the turns, not the directive
}

TEST_F(GenerateSqlTest, WithoutKnowledgeBaseNothingIsReadOrStored) {
    // Must be the first call of app(): the runtime is built once, and a later call ignores the
    // argument.
    app(false);
    reply(sql_reply("SELECT id FROM employees"));
    ok("generate_sql", ask("first"));
    reply(sql_reply("SELECT id FROM employees"));
    ok("generate_sql", ask("second"));
    EXPECT_EQ(sent(1)["messages"][1]["content"], "page directive");
}

// ---- streaming

class StreamTest : public Nl2SqlFixture {
protected:
    // Replays a reply into its own sink and returns the text chunks without the closing event. On
    // the way it checks the protocol for every caller: the event name, done set on the last event
    // and no other, and an empty chunk at the end.
    std::vector<std::string> chunks_of(const std::string& reply) {
        RecordingSink sink;
        replay_sql_reply(&sink, "r1", reply, *make_state());
        std::vector<std::string> chunks;
        auto events = sink.events();
        EXPECT_FALSE(events.empty());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].first, "zolan://generate_sql_chunk");
            EXPECT_EQ(events[i].second["done"], i + 1 == events.size());
            if (i + 1 < events.size()) chunks.push_back(events[i].second["chunk"]);
        }
        // Comparing the dumped text also fixes the order of the keys in the payload.
        EXPECT_EQ(events.back().second.dump(), R"({"requestId":"r1","chunk":"","done":true,"error":null})");
        return chunks;
    }
};

TEST_F(StreamTest, ChunksCloseAtEighteenCharactersOrALineFeed) {
    struct Case {
        const char* label;
        std::string reply;
        std::vector<std::string> chunks;
        // Counts waits of 10 ms. A wait follows each chunk closed by length or line feed; a
        // leftover tail has none.
        int64_t pauses;
    };
    const std::string forty(40, 'x');
    // Forty characters split into 18, 18 and 4, with waits after the first two. In the non-ASCII
    // case the first chunk is 18 characters but 19 bytes, because é takes two bytes in UTF-8;
    // cutting by bytes would tear it apart.
    const Case cases[] = {
        {"short reply, no pause", "SELECT 1", {"SELECT 1"}, 0},
        {"40 characters", forty, {forty.substr(0, 18), forty.substr(18, 18), forty.substr(36)}, 2},
        {"line feed closes a chunk", "a\nb", {"a\n", "b"}, 1},
        {"two line feeds", "\n\n", {"\n", "\n"}, 2},
        {"non-ASCII is one character", std::string(17, 'x') + "é" + "z", {std::string(17, 'x') + "é", "z"}, 1},
        {"empty reply", "", {}, 0},
    };
    for (const Case& c : cases) {
        // The fixture adds up the waits, so the sum has to start from zero for each case.
        slept_ms_ = 0;
        EXPECT_EQ(chunks_of(c.reply), c.chunks) << c.label;
        EXPECT_EQ(slept_ms_, c.pauses * 10) << c.label;
    }
}

TEST_F(StreamTest, OnlyTheFirst64KiBArePaced) {
    const std::string reply(1u << 20, 'x');
    slept_ms_ = 0;
    const auto chunks = chunks_of(reply);
    // Rounds up: 1048576 characters make 58254 full chunks and a tail of 4, hence 58255 in all.
    EXPECT_EQ(chunks.size(), (reply.size() + 17) / 18);
    EXPECT_EQ(chunks.back(), std::string(reply.size() % 18, 'x'));
    // Integer division gives 3640 chunks, which end at character 65520, so the waiting stops at
    // 36400 ms however long the reply is.
    EXPECT_EQ(slept_ms_, (65536 / 18) * 10);  // the chunks ending within the first 64 KiB
}

TEST_F(StreamTest, StreamEmitsEverythingBeforeItAnswersAndOneEventOnFailure) {
    reply(sql_reply("SELECT id FROM employees"));
    Json args = ask("ids");
    args["requestId"] = "sql_stream_1";
    std::string answer = ok("generate_sql_stream", args);
    auto events = sink_.events();
    std::string replayed;
    // Joining the chunks must give back the answer exactly; the closing event carries an empty
    // chunk and adds nothing.
    for (const auto& [name, payload] : events) {
        EXPECT_EQ(payload["requestId"], "sql_stream_1");
        replayed += payload["chunk"].get<std::string>();
    }
    EXPECT_EQ(replayed, answer);
    EXPECT_EQ(events.back().second["done"], true);

    model().script_chat({500, "{}"});
    args["requestId"] = "sql_stream_2";
    // The failure is reported twice, as the command's error and as a closing event, so a listener
    // that sees just events still learns that the stream is over.
    EXPECT_EQ(error("generate_sql_stream", args), "Ollama API Error: 500 Internal Server Error");
    auto after = sink_.events();
    // The sink keeps the events of the first stream, so the failed one is measured as the
    // difference: a single event and no partial text.
    ASSERT_EQ(after.size(), events.size() + 1);
    EXPECT_EQ(after.back().second.dump(),
              R"({"requestId":"sql_stream_2","chunk":"","done":true,"error":"Ollama API Error: 500 Internal Server Error"})");

    // A missing requestId is refused before anything runs.
    args.erase("requestId");
    EXPECT_THAT(error("generate_sql_stream", args), HasSubstr("missing required key requestId"));
    EXPECT_EQ(sink_.events().size(), after.size());
}

}  // namespace
}  // namespace varnoth::testing
