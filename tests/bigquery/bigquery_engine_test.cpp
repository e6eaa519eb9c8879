// The BigQuery engine against the loopback service: construction, location, the query protocol
// (unfinished answers, pages, errors inside success answers), schema and path encoding.
#include "bigquery_fixture.hpp"

#include "query_engine/bigquery/information_schema.hpp"
#include "support/bounded_child.hpp"

namespace varnoth::testing {
namespace {

using fakes::FakeJson;
using fakes::FakeQuery;

std::vector<std::vector<FakeJson>> numbered_rows(int count) {
    std::vector<std::vector<FakeJson>> rows;
    for (int i = 0; i < count; ++i) rows.push_back({std::to_string(i), "name " + std::to_string(i)});
    return rows;
}

TEST_F(BigQueryTest, ConstructionValidatesOnlyANonBlankKey) {
    auto e = endpoints();
    EXPECT_NO_THROW(BigQueryEngine("proj", "sales", " \n\t ", e));
    EXPECT_NO_THROW(BigQueryEngine("proj", "sales", "\n  " + key() + "  \n", e));
    for (std::string bad : {"not json", R"({"type":"service_account"})"}) {
        std::string error = error_of([&] { BigQueryEngine("proj", "sales", bad, e); });
        EXPECT_TRUE(error.starts_with("Bad service account key: ")) << error;
    }
    EXPECT_TRUE(fake.requests().empty()) << "construction sends nothing";
    EXPECT_EQ(engine().engine_kind(), "bigquery");
}

TEST_F(BigQueryTest, LocationIsTheDatasetsOrUS) {
    fake.add_dataset("proj", "plain", std::nullopt);
    fake.add_dataset("proj", "regional", "us-central1");
    for (auto [dataset, expected] : {std::pair{"sales", "EU"}, {"plain", "US"}, {"regional", "us-central1"}}) {
        auto e = engine("proj", dataset);
        EXPECT_EQ(e.get_location(*e.get_client()), expected);
    }
    auto missing = engine("proj", "gone");
    EXPECT_EQ(error_of([&] { missing.get_location(*missing.get_client()); }),
              "Failed to get dataset location: HTTP 404: Not found: Dataset proj:gone");
}

TEST_F(BigQueryTest, IdsAreFormEncodedInEveryPath) {
    fake.add_dataset("my proj", "a/b", std::nullopt);
    auto e = engine("my proj", "a/b");
    EXPECT_EQ(e.get_location(*e.get_client()), "US");
    auto sent = fake.requests_to("a/b");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/bigquery/v2/projects/my+proj/datasets/a%2Fb");
    EXPECT_EQ(bigquery::encode_path_id("a*b-c.d_e~f!é"), "a*b-c.d_e%7Ef%21%C3%A9");
}

TEST_F(BigQueryTest, QueryBodyHoldsExactlyTheFourKeys) {
    fake.set_query("SELECT 1", {{"f0_"}, {{FakeJson(1)}}});
    engine().execute_query("SELECT 1");
    auto sent = fake.requests_to("queries");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"({"defaultDataset":{"datasetId":"sales","projectId":"proj"},"location":"EU","query":"SELECT 1","useLegacySql":false})");
}

TEST_F(BigQueryTest, UnfinishedFirstAnswerThenThreePagesGivesEveryRow) {
    FakeQuery q{{"id", "name"}, numbered_rows(7), 3, 2};
    fake.set_query("SELECT id, name FROM t", q);
    QueryResult result = engine().execute_query("SELECT id, name FROM t");
    EXPECT_EQ(result.columns, (std::vector<std::string>{"id", "name"}));
    ASSERT_EQ(result.row_count, 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(result.rows[i][0], std::to_string(i));

    // jobs.query, two waits for completion, then the pages after the first by their tokens.
    auto polls = fake.requests();
    std::vector<std::string> tokens;
    int waits = 0;
    for (const auto& r : polls) {
        if (r.method != "GET" || r.path.size() != 6 || r.path[4] != "queries") continue;
        EXPECT_EQ(r.query.at("location"), "EU");
        if (r.query.count("pageToken")) tokens.push_back(r.query.at("pageToken"));
        else ++waits;
    }
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(tokens, (std::vector<std::string>{"page+3/=", "page+6/="}));
}

// A count follows the same pages and gives the columns and the rows' number only.
TEST_F(BigQueryTest, ACountFollowsEveryPage) {
    fake.set_query("SELECT id, name FROM t", FakeQuery{{"id", "name"}, numbered_rows(7), 3, 1});
    const RowCount counted = engine().count_query_rows("SELECT id, name FROM t");
    EXPECT_EQ(counted.columns, (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(counted.rows, 7u);
    EXPECT_EQ(FakeJson(*counted.first_row), FakeJson::array({"0", "name 0"}));
}

// A count holds no row, so the bytes and values of held answers do not bound it; its deadline does.
TEST_F(BigQueryTest, ACountIsBoundedByItsDeadlineAlone) {
    fake.set_query("SELECT id, name FROM t", FakeQuery{{"id", "name"}, numbered_rows(50), 5});
    FakeQuery endless{{"a"}, numbered_rows(2)};
    endless.endless = true;
    fake.set_query("SELECT * FROM stream", endless);
    auto e = endpoints();
    e.follow = FollowLimits{std::chrono::seconds(60), 2 << 10, 30};
    EXPECT_EQ(error_of([&] { BigQueryEngine("proj", "sales", key(), e).execute_query("SELECT id, name FROM t"); }),
              "BigQuery execution failed: the query was stopped at 30 values: the peer still had more to hand out");
    EXPECT_EQ(BigQueryEngine("proj", "sales", key(), e).count_query_rows("SELECT id, name FROM t").rows, 50u);

    e.follow.deadline = std::chrono::milliseconds(300);
    EXPECT_EQ(error_of([&] { BigQueryEngine("proj", "sales", key(), e).count_query_rows("SELECT * FROM stream"); }),
              "BigQuery execution failed: the query was stopped at 300 ms: the peer still had more to hand out");
}

TEST_F(BigQueryTest, CellsArePassedOnUnconverted) {
    FakeJson nested = {{"f", FakeJson::array({{{"v", "x"}}})}};
    fake.set_query("cells", {{"a", "b", "c", "d"}, {{FakeJson(nullptr), "0042", nested, FakeJson::array()}}});
    QueryResult result = engine().execute_query("cells");
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], nullptr);
    EXPECT_EQ(result.rows[0][1], "0042");
    EXPECT_EQ(result.rows[0][2], nested);
    EXPECT_EQ(result.rows[0][3], Json::array());

    fake.set_query("nothing", {{"a"}, {}});
    QueryResult empty = engine().execute_query("nothing");
    EXPECT_EQ(empty.columns, std::vector<std::string>{"a"});
    EXPECT_EQ(empty.row_count, 0u);
}

TEST_F(BigQueryTest, FailuresCarryTheServicesMessage) {
    FakeQuery in_success{{"a"}, {{FakeJson("1")}}};
    in_success.errors = FakeJson::array({{{"reason", "invalidQuery"}, {"message", "Division by zero"}}});
    fake.set_query("SELECT 1/0", in_success);
    EXPECT_EQ(error_of([&] { engine().execute_query("SELECT 1/0"); }),
              "BigQuery execution failed: invalidQuery: Division by zero");

    FakeQuery late{{"a"}, numbered_rows(4), 2};
    late.errors = FakeJson::array({{{"reason", "backendError"}, {"message", "Lost a page"}}});
    late.incomplete_answers = 1;
    fake.set_query("late", late);
    EXPECT_EQ(error_of([&] { engine().execute_query("late"); }), "BigQuery execution failed: backendError: Lost a page");

    EXPECT_EQ(error_of([&] { engine().execute_query("SELEC oops"); }),
              "BigQuery execution failed: HTTP 400: Syntax error: unexpected query");
    EXPECT_EQ(error_of([&] { engine("proj", "gone").execute_query("SELECT 1"); }),
              "Failed to get dataset location: HTTP 404: Not found: Dataset proj:gone");
    EXPECT_TRUE(fake.requests_to("queries").size() == 3u) << "no query after a failed lookup";
}

// A refusal that quotes the service-account key (a proxy echoing what it holds) shows no part of
// it: the key's private key, its id and its account are taken out before the quoted text is cut,
// so a cut through one leaves no half.
TEST_F(BigQueryTest, ARefusalQuotingTheKeyShowsNoPartOfIt) {
    const std::string& pem = test_account().private_key_pem;
    const std::string& email = test_account().client_email;
    const size_t first_line = pem.find('\n') + 1;
    struct Quoted {
        const char* what;
        std::string body;     // a body that is not JSON, cut at 500 bytes
        std::string message;  // the service's message, and a dry run's body: cut at 2,000
        std::vector<std::string> parts;
    } quoted[] = {
        {"the private key and its id", std::string(500 - first_line - 40, '-') + pem + " key 0123456789abcdef",
         "denied for " + pem + " key 0123456789abcdef", {pem.substr(first_line, 16), "0123456789abcdef"}},
        {"the account", std::string(500 - 10, '-') + email, std::string(2000 - 10, '-') + email, {email.substr(0, 10)}},
    };
    for (const Quoted& q : quoted) {
        FakeQuery not_json;
        not_json.answer_text = q.body;
        not_json.answer_status = 502;
        fake.set_query("SELECT 1", not_json);
        FakeQuery in_message;
        in_message.failure = {{403, FakeJson{{"error", {{"code", 403}, {"message", q.message}}}}}};
        fake.set_query("SELECT 2", in_message);
        fake.set_dry_run_answer({502, q.message + std::string(8u << 20, '.')});
        const std::pair<const char*, std::string> errors[] = {
            {"a body not JSON", error_of([&] { engine().execute_query("SELECT 1"); })},
            {"the service's message", error_of([&] { engine().execute_query("SELECT 2"); })},
            {"a dry run's refusal", engine().dry_run("SELECT 1", std::string("sales")).error.value_or("")},
        };
        for (const auto& [road, error] : errors) {
            EXPECT_FALSE(error.empty()) << q.what << ", " << road;
            for (const std::string& part : q.parts)
                EXPECT_EQ(error.find(part), std::string::npos) << q.what << ", " << road << ": " << error;
            EXPECT_LT(error.size(), 4096u) << q.what << ", " << road;
        }
    }
}

TEST_F(BigQueryTest, SchemaComesInOrdinalOrderWithNullability) {
    std::string sql = bigquery::schema_query_text("proj", "sales");
    EXPECT_EQ(sql,
              "SELECT table_name, column_name, data_type, is_nullable FROM "
              "`proj.sales.INFORMATION_SCHEMA.COLUMNS` ORDER BY table_name, ordinal_position");
    EXPECT_EQ(bigquery::schema_query_text("p`x", "d"),
              "SELECT table_name, column_name, data_type, is_nullable FROM "
              "`p\\`x.d.INFORMATION_SCHEMA.COLUMNS` ORDER BY table_name, ordinal_position");

    fake.set_query(sql, {{"table_name", "column_name", "data_type", "is_nullable"},
                         {{"orders", "id", "INT64", "NO"},
                          {"orders", "note", "STRING", "YES"},
                          {"customers", "", "STRING", 5},
                          {"orders", "tags", "ARRAY<STRING>", "yes"},
                          {"", "x", "INT64", "NO"},
                          {"short", "x", "INT64"},
                          {"customers", "email", "STRING", nullptr}},
                         3});
    SchemaInfo schema = engine().get_schema_info("", "");
    EXPECT_FALSE(schema.engine_kind.has_value());
    ASSERT_EQ(schema.tables.size(), 2u);
    EXPECT_EQ(compact_json(schema.tables[0]),
              R"({"name":"orders","columns":[{"name":"id","data_type":"INT64","nullable":false},)"
              R"({"name":"note","data_type":"STRING","nullable":true},)"
              R"({"name":"tags","data_type":"ARRAY<STRING>","nullable":false}]})");
    EXPECT_EQ(compact_json(schema.tables[1]),
              R"({"name":"customers","columns":[{"name":"","data_type":"STRING","nullable":true},)"
              R"({"name":"email","data_type":"STRING","nullable":true}]})");

    fake.set_query(sql, {{"table_name"}, {}});
    EXPECT_TRUE(engine().get_schema_info("", "").tables.empty());
    fake.set_query(sql, FakeQuery{{}, {}, 0, 0, nullptr, std::pair{403, FakeJson{{"error", {{"message", "Access Denied"}}}}}});
    EXPECT_EQ(error_of([&] { engine().get_schema_info("", ""); }), "BigQuery schema fetch failed: HTTP 403: Access Denied");
}

TEST_F(BigQueryTest, TokensGoOnlyToTheServiceRoot) {
    fake.set_query("SELECT 1", {{"a"}, numbered_rows(5), 2, 1});
    engine().execute_query("SELECT 1");
    auto all = fake.requests();
    ASSERT_GT(all.size(), 3u);
    size_t token_fetches = 0;
    for (const auto& r : all) {
        if (r.path == std::vector<std::string>{"token"}) {
            ++token_fetches;
            EXPECT_TRUE(r.authorization.empty());
            continue;
        }
        EXPECT_EQ(r.path[0] + "/" + r.path[1], "bigquery/v2");
        EXPECT_TRUE(r.authorization.starts_with("Bearer fake-access-token-")) << r.target;
    }
    EXPECT_EQ(token_fetches, 1u) << "one token per operation";
}

TEST_F(BigQueryTest, CredentialFailuresUseTheirTexts) {
    // No key and no credentials anywhere: the client builds, the first request finds no metadata server.
    BigQueryEngine adc("proj", "sales", "", endpoints());
    std::string error = error_of([&] { adc.execute_query("SELECT 1"); });
    EXPECT_TRUE(error.starts_with("Failed to get dataset location: could not obtain an access token: metadata server "))
        << error;

    TempFolder home;
    home.write(".config/gcloud/application_default_credentials.json", R"({"type":"authorized_user"})");
    BigQueryEngine incomplete("proj", "sales", "", endpoints({{"HOME", home.path().string()}}));
    error = error_of([&] { incomplete.get_client(); });
    EXPECT_TRUE(error.starts_with("Failed to create BigQuery client from ADC: ")) << error;

    auto bad_pem = nlohmann::json::parse(key());
    bad_pem["private_key"] = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    BigQueryEngine unreadable("proj", "sales", bad_pem.dump(), endpoints());
    error = error_of([&] { unreadable.get_client(); });
    EXPECT_TRUE(error.starts_with("Failed to create BigQuery client: ")) << error;
}

TEST_F(BigQueryTest, CancelWhileWaitingStopsTheJobOnTheService) {
    FakeQuery slow{{"a"}, numbered_rows(1)};
    slow.incomplete_answers = 1000000;
    fake.set_query("slow", slow);
    CancelToken cancel;
    std::thread canceller([&] {
        while (fake.requests().size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancel.cancel();
    });
    EXPECT_THROW(engine().execute_query("slow", cancel), QueryCancelled);
    canceller.join();
    ASSERT_TRUE(fake.wait_for_cancels(1, std::chrono::seconds(5)));
    EXPECT_EQ(fake.cancelled_jobs().size(), 1u);
    EXPECT_TRUE(fake.cancelled_jobs()[0].starts_with("job_q"));
}

TEST_F(BigQueryTest, AJobStopThatGoesUnansweredDoesNotHoldTheCaller) {
    FakeQuery slow{{"a"}, numbered_rows(1)};
    slow.incomplete_answers = 1000000;
    fake.set_query("slow", slow);
    fake.hold_cancels();
    auto e = endpoints();
    e.request_timeout = std::chrono::seconds(8);
    const BigQueryEngine held("proj", "sales", key(), e);

    CancelToken cancel;
    std::thread canceller([&] {
        while (fake.requests().size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(held.execute_query("slow", cancel), QueryCancelled);
    canceller.join();
    // The query's deadline, a follow limit here, answers its caller too.
    e.follow.deadline = std::chrono::milliseconds(300);
    const BigQueryEngine bounded("proj", "sales", key(), e);
    EXPECT_EQ(error_of([&] { bounded.execute_query("slow"); }),
              "BigQuery execution failed: the query was stopped at 300 ms: the peer still had more to hand out");
    // Each stop waited for its answer for the client's 8 s before.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    EXPECT_TRUE(fake.wait_for_cancels(2, std::chrono::seconds(5)));
}

TEST_F(BigQueryTest, ATokenGrantInsideAQueryEndsAtTheQuerysDeadline) {
    FakeQuery slow{{"a"}, numbered_rows(1)};
    slow.incomplete_answers = 1000000;
    fake.set_query("slow", slow);
    fake.set_token_lifetime(30);  // each request needs a new token
    fake.hold_grants_after(2);    // the dataset's and the query's are answered, the first poll's is not
    auto e = endpoints();
    e.auth.timeout = std::chrono::seconds(8);
    e.follow.deadline = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { BigQueryEngine("proj", "sales", key(), e).execute_query("slow"); }),
              "BigQuery execution failed: the query was stopped at 300 ms: the peer still had more to hand out");
    // The grant waited for its own 8 s before.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(BigQueryTest, AJobThatNeverCompletesOrPagesWithoutEndAreStopped) {
    struct Case {
        const char* label;
        FakeQuery query;
        FollowLimits limits;
        std::string error;
    };
    FakeQuery never{{"a"}, numbered_rows(1)};
    never.incomplete_answers = 1000000000;
    FakeQuery endless{{"id", "name"}, numbered_rows(4), 2};
    endless.endless = true;
    const std::string more = ": the peer still had more to hand out";
    const std::vector<Case> cases = {
        {"never complete", never, {std::chrono::milliseconds(400), UINT64_MAX, UINT64_MAX},
         "BigQuery execution failed: the query was stopped at 400 ms" + more},
        {"pages past the values", endless, {std::chrono::minutes(1), UINT64_MAX, 100},
         "BigQuery execution failed: the query was stopped at 100 values" + more},
        {"pages past the bytes", endless, {std::chrono::minutes(1), 16 << 10, UINT64_MAX},
         "BigQuery execution failed: the query was stopped at 16384 bytes of answers" + more},
    };
    for (const auto& c : cases) {
        fakes::BigQueryFake own;
        own.trust_service_account(test_account());
        own.add_dataset("proj", "sales", "EU");
        own.set_query("SELECT * FROM stream", c.query);
        auto e = fake_endpoints(own);
        e.follow = c.limits;
        EXPECT_EQ(error_of([&] { BigQueryEngine("proj", "sales", key_for(own), e).execute_query("SELECT * FROM stream"); }),
                  c.error)
            << c.label;
        EXPECT_TRUE(own.wait_for_cancels(1, std::chrono::seconds(5))) << c.label;
        EXPECT_EQ(own.cancelled_jobs().size(), 1u) << c.label;
    }
}

TEST_F(BigQueryTest, ReadsThatKeepSomeRowsFollowNoPagePastThem) {
    FakeQuery endless{{"id", "name"}, numbered_rows(4), 2};
    endless.endless = true;
    fake.set_query("SELECT * FROM stream", endless);
    const auto rows_text = [](const QueryResult& r) { return Json(r.rows).dump(); };
    EXPECT_EQ(rows_text(engine().execute_query_limited("SELECT * FROM stream", 3)), R"([["0","name 0"],["1","name 1"],["0","name 0"]])");
    auto capped = engine().execute_query_capped("SELECT * FROM stream", {3, 1 << 20});
    EXPECT_EQ(capped.truncation_reason, "Result truncated to 3 rows (cap 3 rows).");
    auto text = engine().execute_query_text_capped("SELECT * FROM stream", {1000, 30});
    EXPECT_EQ(text.result.rows, R"(["0","name 0"],["1","name 1"])");
    EXPECT_EQ(text.truncation_reason, "Result truncated at 28 bytes (cap 30 bytes).");
    size_t pages = 0;
    for (const auto& r : fake.requests()) pages += r.method == "GET" && r.query.count("pageToken");
    EXPECT_EQ(pages, 3u);  // one page after the first for each read, none after it
    EXPECT_EQ(fake.cancelled_jobs().size(), 0u);  // the jobs were done; only their pages were left
}

// One answer of 875,000 small rows (14 MB of text, the rows before `jobComplete` as the service
// writes them) read for 100 of them, in a child whose address space is bounded: a tree of the whole
// answer took 600 MB before the row cap cut it.
TEST_F(BigQueryTest, AHugeAnswerReadForAFewRowsInABoundedChild) {
    const auto input = bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of BigQueryTest.AHugeAnswerIsReadOnlyAsFarAsItsKeptRows";
    FakeQuery query;
    query.answer_text = R"({"kind":"bigquery#queryResponse","schema":{"fields":[{"name":"id","type":"STRING"}]},)"
                        R"("jobReference":{"projectId":"proj","jobId":"j1","location":"EU"},"rows":[)";
    const int rows = *input == "huge" ? 875'000 : 200;
    for (int i = 0; i < rows; ++i) query.answer_text += i ? R"(,{"f":[{"v":"1"}]})" : R"({"f":[{"v":"1"}]})";
    query.answer_text += R"(],"jobComplete":true})";
    fake.set_query("SELECT * FROM big", std::move(query));
    auto capped = engine().execute_query_capped("SELECT * FROM big", {100, 5 << 20});
    answer_bounded_child(std::to_string(capped.result.rows.size()) + " " + capped.truncation_reason.value_or(""));
}

TEST_F(BigQueryTest, AHugeAnswerIsReadOnlyAsFarAsItsKeptRows) {
    // The child's answer is 14 MB: the body the client holds, the fake's copies and its send.
    const std::string answer = run_with_headroom("BigQueryTest.AHugeAnswerReadForAFewRowsInABoundedChild", "small",
                                                 "huge", 128ull << 20);
    EXPECT_EQ(answer, "100 Result truncated to 100 rows (cap 100 rows).");
}

TEST_F(BigQueryTest, WorksOverVerifiedTls) {
    TempFolder certs_dir;
    auto certs = fakes::make_test_certificates(certs_dir.path());
    fakes::BigQueryFake tls(certs);
    tls.trust_service_account(test_account());
    tls.add_dataset("proj", "sales", "EU");
    tls.set_query("SELECT 1", {{"a"}, {{FakeJson("1")}}});
    auto e = endpoints();
    e.service_root = tls.service_root();
    e.auth.token_uri = tls.token_uri();
    e.auth.ca_file = e.ca_file = certs.ca_file.string();
    BigQueryEngine engine("proj", "sales", test_account().key_json(tls.token_uri()), e);
    EXPECT_EQ(engine.execute_query("SELECT 1").row_count, 1u);

    e.ca_file = e.auth.ca_file = "";  // the system's trust store does not know the test CA
    BigQueryEngine untrusted("proj", "sales", test_account().key_json(tls.token_uri()), e);
    EXPECT_TRUE(error_of([&] { untrusted.execute_query("SELECT 1"); }).starts_with("Failed to get dataset location: "));
}

}  // namespace
}  // namespace varnoth::testing
