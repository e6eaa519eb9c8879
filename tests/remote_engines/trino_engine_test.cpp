/*
 * Runs TrinoEngine against a fake coordinator on loopback and checks both what the engine returns
 * and what it sent. A test scripts the answer pages for one SQL text, runs the engine, then reads
 * the requests and deletes the fake recorded. The engine POSTs the SQL and follows nextUri page by
 * page until the pages end, an error arrives, a limit is reached, enough rows are held or the
 * caller cancels; the tests of early stops also wait for the DELETE that ends the query. Two
 * memory tests run their bodies in a child process, through companion tests that skip themselves
 * otherwise.
 */
#include "fakes/trino_fake.hpp"
#include "query_engine/trino/trino_engine.hpp"
#include "support/bounded_child.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <thread>

namespace varnoth {
namespace {

using fakes::TrinoFake;
using J = TrinoFake::Json;

// Leaves the user, password and follow limits at their defaults, so tests that need others change
// the returned copy before they build an engine from it.
TrinoSettings loopback(const TrinoFake& fake) {
    TrinoSettings s;
    s.host = "127.0.0.1";
    s.port = static_cast<uint16_t>(fake.port());
    s.catalog = "hive";
    s.schema = "sales";
    return s;
}

using testing::error_of;

// A page with a state but neither columns nor data, which the engine must follow past instead of
// taking it for an empty result.
J queued() { return J{{"stats", {{"state", "QUEUED"}}}}; }

TEST(TrinoEngine, FollowsNextUriFromAQueuedFirstAnswerThroughEveryPage) {
    TrinoFake fake;
    // J::array makes the outer list an array outright; nlohmann::json turns a bare brace list of
    // pairs that start with a string into an object.
    J columns = J::array({{{"name", "id"}, {"type", "bigint"}}, {{"name", "name"}, {"type", "varchar"}}});
    fake.script("SELECT id, name FROM t",
                {queued(), {{"columns", columns}}, {{"columns", columns}, {"data", {{1, "a"}, {2, "b"}}}},
                 {{"data", {{3, nullptr}}}, {"stats", {{"state", "FINISHED"}}}}});
    TrinoEngine engine(loopback(fake));

    QueryResult result = engine.execute_query("SELECT id, name FROM t");
    // The columns came on two of the pages and must not be added twice.
    EXPECT_EQ(result.columns, (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(J(result.rows).dump(), R"([[1,"a"],[2,"b"],[3,null]])");
    EXPECT_EQ(result.row_count, 3u);

    auto requests = fake.requests();
    // ASSERT, because the checks below index up to requests[3]. Each scripted page costs one
    // request: the POST and three GETs.
    ASSERT_EQ(requests.size(), 4u);
    // The SQL text itself is the body of the POST, as the coordinator expects.
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "SELECT id, name FROM t");
    // The identifying headers must go out on each GET as well as on the POST. No password is set,
    // so no Authorization header may appear.
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("X-Trino-User"), "default");
        EXPECT_EQ(r.header("X-Trino-Catalog"), "hive");
        EXPECT_EQ(r.header("X-Trino-Schema"), "sales");
        EXPECT_FALSE(r.has_header("Authorization"));
    }
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(requests[3].path, "/v1/statement/executing/q1/3");
}

TEST(TrinoEngine, ColumnsWithoutNamesAndRowsThatAreNotArrays) {
    TrinoFake fake;
    // The second column has no name and the second row is a string. The column becomes "unknown"
    // and the row becomes an empty one that still counts, which keeps row_count at 2.
    fake.script("q1", {{{"columns", J::array({{{"name", "a"}}, J::object()})}, {"data", J::array({{1, 2}, "text"})}}});
    fake.script("q2", {{{"columns", J::array({{{"name", "a"}}})}}});
    TrinoEngine engine(loopback(fake));

    QueryResult r1 = engine.execute_query("q1");
    EXPECT_EQ(r1.columns, (std::vector<std::string>{"a", "unknown"}));
    EXPECT_EQ(J(r1.rows).dump(), "[[1,2],[]]");
    EXPECT_EQ(r1.row_count, 2u);

    // Columns without any data are a valid empty result, and their names are kept.
    QueryResult r2 = engine.execute_query("q2");
    EXPECT_EQ(r2.columns, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(r2.rows.empty());
    EXPECT_EQ(r2.row_count, 0u);
}

TEST(TrinoEngine, FailuresOfTheQueryAreErrorsNotEmptyResults) {
    TrinoFake fake;
    // The failure comes in the body of the second page, so the engine has to look for an error on
    // followed pages too, not just in the answer to the POST.
    fake.script("SELECT x FROM t",
                {queued(), {{"stats", {{"state", "FAILED"}}},
                            {"error", {{"message", "line 1:8: Column 'x' cannot be resolved"},
                                       {"errorName", "COLUMN_NOT_FOUND"}}}}});
    TrinoEngine engine(loopback(fake));
    EXPECT_EQ(error_of([&] { engine.execute_query("SELECT x FROM t"); }),
              "Trino query failed: line 1:8: Column 'x' cannot be resolved");

    // The query stays scripted; fail_next overrides the next answer, so the 404 is what the engine
    // sees.
    fake.fail_next(404);
    std::string not_found = error_of([&] { engine.execute_query("SELECT x FROM t"); });
    EXPECT_EQ(not_found, "Trino query failed: 404 Not Found");  // the body is not shown

    fake.script("garbage", {});
    fake.fail_next(200);  // a 200 whose body is text, not JSON
    EXPECT_NE(error_of([&] { engine.execute_query("garbage"); }).find("Trino answer is not valid JSON"),
              std::string::npos);
}

TEST(TrinoEngine, RetriesTheCoordinatorsBusyAnswers) {
    TrinoFake fake;
    fake.script("SELECT 1", {queued(), {{"columns", J::array({{{"name", "_col0"}}})}, {"data", {{1}}}}});
    TrinoEngine engine(loopback(fake));
    // Two busy answers come before the scripted ones, so the query succeeds only if the engine
    // tries at least three times.
    fake.fail_next(503, 2);
    EXPECT_EQ(engine.execute_query("SELECT 1").row_count, 1u);
    fake.fail_next(502, 2, /*cut=*/true);  // a busy answer is one by its status, whatever its body
    EXPECT_EQ(engine.execute_query("SELECT 1").row_count, 1u);
}

TEST(TrinoEngine, ARefusalIsItsStatusLineEvenWhenItsBodyBreaksOff) {
    TrinoFake fake;
    fake.script("SELECT 1", {queued(), {{"columns", J::array({{{"name", "_col0"}}})}, {"data", {{1}}}}});
    TrinoEngine engine(loopback(fake));
    fake.fail_next(403, 1, /*cut=*/true);
    EXPECT_EQ(error_of([&] { engine.execute_query("SELECT 1"); }), "Trino query failed: 403 Forbidden");
    // A success whose body breaks off is still the client's failure, never an empty page.
    fake.fail_next(200, 1, /*cut=*/true);
    const std::string cut = error_of([&] { engine.execute_query("SELECT 1"); });
    // A broken transfer is reported differently from a refusal: the text names the host and lacks
    // the prefix used for answers from Trino.
    EXPECT_EQ(cut.find("Trino query failed"), std::string::npos) << cut;
    EXPECT_NE(cut.find("127.0.0.1"), std::string::npos) << cut;
}

TEST(TrinoEngine, SendsBasicAuthOverVerifiedTls) {
    // The process id keeps test processes that run at the same time from sharing a certificate
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("trino-certs-" + std::to_string(::getpid()));
    auto certs = fakes::make_test_certificates(dir);
    TrinoFake fake(certs);
    // The password contains a colon on purpose. Basic authentication splits at the first colon, so
    // the rest must arrive as part of the password.
    fake.require_basic_auth("ana", "s3cret:x");
    fake.script("SELECT 1", {{{"columns", J::array({{{"name", "_col0"}}})}, {"data", {{1}}}}});

    TrinoSettings s = loopback(fake);
    // The scheme is needed here, since a bare localhost would be reached over plain HTTP.
    s.host = "https://localhost";
    s.user = "ana";
    s.password = "s3cret:x";
    s.ca_file = certs.ca_file.string();
    EXPECT_EQ(TrinoEngine(s).execute_query("SELECT 1").row_count, 1u);
    EXPECT_EQ(fake.requests().back().header("X-Trino-User"), "ana");

    s.password = "wrong";
    std::string rejected = error_of([&] { TrinoEngine(s).execute_query("SELECT 1"); });
    EXPECT_EQ(rejected, "Trino query failed: 401 Unauthorized");

    // Without trusting the test authority the certificate is refused before anything is sent.
    size_t before = fake.requests().size();
    s.password = "s3cret:x";
    s.ca_file.clear();
    // Any error will do, as the wording depends on the TLS library. The unchanged request count
    // below shows that no request, and so no password, reached the fake.
    EXPECT_NE(error_of([&] { TrinoEngine(s).execute_query("SELECT 1"); }), "(no error)");
    EXPECT_EQ(fake.requests().size(), before);
    std::filesystem::remove_all(dir);
}

TEST(TrinoEngine, AddressesAndHeaderValues) {
    auto settings = [](std::string host) {
        TrinoSettings s;
        s.host = std::move(host);
        s.port = 8443;
        return s;
    };
    // Remote coordinators are reached over HTTPS; plain HTTP only on loopback.
    EXPECT_EQ(TrinoEngine(settings("trino.example.com")).base_url(), "https://trino.example.com:8443");
    EXPECT_EQ(TrinoEngine(settings("localhost")).base_url(), "http://localhost:8443");
    // The trailing slash is dropped before the port is added, and an explicit https is kept even
    // on loopback.
    EXPECT_EQ(TrinoEngine(settings("https://localhost/")).base_url(), "https://localhost:8443");
    // An IPv6 address needs brackets, or its colons could not be told from the one before the
    // port.
    EXPECT_EQ(TrinoEngine(settings("::1")).base_url(), "http://[::1]:8443");
    // In turn: plain HTTP to a remote host, a path and query, user information, a space, and an
    // empty host. The constructor itself throws, so no engine exists with such an address.
    for (const char* bad : {"http://trino.example.com", "evil.com/x?", "user@evil.com", "a b", ""})
        EXPECT_THROW(TrinoEngine{settings(bad)}, InvalidInput) << bad;

    TrinoSettings header = settings("localhost");
    // A line break in a header value would end that header and start another, so the value is
    // refused before any request is built.
    header.catalog = "hive\r\nX-Injected: 1";
    EXPECT_THROW(TrinoEngine{header}, InvalidInput);

    TrinoSettings empty_user = settings("localhost");
    empty_user.user = "";
    EXPECT_EQ(TrinoEngine(empty_user).user(), "");  // an empty user is kept, not replaced
    EXPECT_EQ(TrinoEngine(settings("localhost")).user(), "default");
}

TEST(TrinoEngine, RefusesANextUriOnAnotherHost) {
    TrinoFake fake;
    // The address is also loopback, so being local is not enough: nextUri must stay on the
    // coordinator's own host. A followed link would carry the engine's headers there.
    fake.script("SELECT 1", {{{"nextUri", "http://127.0.0.2:9/v1/statement/executing/q1/1"}}});
    TrinoEngine engine(loopback(fake));
    EXPECT_NE(error_of([&] { engine.execute_query("SELECT 1"); }).find("another host"), std::string::npos);
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(TrinoEngine, CancelAbortsTheTransferAndDeletesTheQuery) {
    TrinoFake fake;
    fake.script("SELECT slow", {queued(), queued(), {{"data", {{1}}}}});
    // Page 0 answers the POST, so page 1 is the first GET, the one that waits while the token is
    // cancelled.
    fake.hold_page("SELECT slow", 1);
    TrinoEngine engine(loopback(fake));
    CancelToken token;
    // Cancelled once the held page's GET is in flight: the query id is known by then, and a
    // fixed delay could fire during the POST on a loaded machine, when there is nothing to delete.
    std::thread canceller([&] {
        // EXPECT lets the thread go on to cancel even when the wait times out, so execute_query is
        // not left waiting on the held page.
        EXPECT_TRUE(fake.wait_until_holding(std::chrono::seconds(30)));
        token.cancel();
    });
    EXPECT_THROW(engine.execute_query("SELECT slow", token), QueryCancelled);
    // The thread uses fake and token by reference and must end before they go out of scope.
    canceller.join();
    // The DELETE can reach the fake after the exception reaches the caller, so the test waits
    // before it counts.
    EXPECT_TRUE(fake.wait_for_deletes(1, std::chrono::seconds(5)));
    EXPECT_EQ(fake.deletes(), 1u);
}

TEST(TrinoEngine, SchemaFromTheInformationSchema) {
    TrinoFake fake;
    // The script is keyed by the exact SQL, so a change in the engine's query text must be made
    // here too.
    fake.script(
        "SELECT table_name, column_name, data_type, is_nullable FROM \"hive\".information_schema.columns "
        "WHERE table_catalog = 'hive' AND table_schema = 'sales' ORDER BY table_name, ordinal_position",
        {queued(),
         {{"columns", J::array({{{"name", "table_name"}}, {{"name", "column_name"}}, {{"name", "data_type"}},
                                {{"name", "is_nullable"}}})},
          {"data", J::array({{"a", "id", "bigint", "NO"},
                             {"a", "note", nullptr, "YES"},
                             {"B", "x", "varchar", "true"},
                             {"B", "y", "varchar", "false"},
                             {"B", "z", "varchar", nullptr},
                             {nullptr, "lost", "varchar", "YES"},
                             {"c", nullptr, "varchar", "YES"},
                             {"d", "short"}})}}});
    TrinoEngine engine(loopback(fake));
    // Empty arguments fall back to the catalog and schema of the settings, hive and sales.
    SchemaInfo schema = engine.get_schema_info("", "");
    // Tables come out in byte order, so B precedes a although the answer lists a first. A null
    // type becomes "unknown", and only YES and true count as nullable here, so a null flag gives
    // false. Rows with no table name, no column name or too few cells are dropped, which is why c
    // and d do not appear.
    EXPECT_EQ(compact_json(schema),
              R"({"tables":[{"name":"B","columns":[{"name":"x","data_type":"varchar","nullable":true},)"
              R"({"name":"y","data_type":"varchar","nullable":false},{"name":"z","data_type":"varchar","nullable":false}]},)"
              R"({"name":"a","columns":[{"name":"id","data_type":"bigint","nullable":false},)"
              R"({"name":"note","data_type":"unknown","nullable":true}]}],"engine_kind":"trino"})");
}

TEST(TrinoEngine, SchemaArgumentsAreQuotedNotSpliced) {
    TrinoFake fake;
    TrinoEngine engine(loopback(fake));
    EXPECT_THROW(engine.get_schema_info("it's\"", "o'brien"), Error);  // unscripted: an error page
    // The call fails, but its request was recorded, and that is what the checks read.
    std::string sent = fake.requests().back().body;
    // Each kind of quoting doubles only its own quote: the identifier doubles the double quote and
    // leaves the apostrophe, while the literals below do the reverse.
    EXPECT_NE(sent.find("FROM \"it's\"\"\".information_schema.columns"), std::string::npos) << sent;
    EXPECT_NE(sent.find("table_catalog = 'it''s\"'"), std::string::npos) << sent;
    EXPECT_NE(sent.find("table_schema = 'o''brien'"), std::string::npos) << sent;
}

// A coordinator that hands out a fresh nextUri for ever, with two rows on every page.
J endless_page() {
    return J{{"columns", J::array({{{"name", "id"}}, {{"name", "note"}}})},
             {"data", J::array({{1, "a fairly long text that fills the page"}, {2, "b"}})},
             {"stats", {{"state", "RUNNING"}}}};
}

TEST(TrinoEngine, ACoordinatorThatNeverFinishesIsStoppedAndTheQueryDeleted) {
    struct Case {
        const char* label;
        J page;
        FollowLimits limits;
        std::string error;
    };
    // Each case sets one limit low and the other two out of reach, so the message can come from
    // that limit only.
    const auto limits = [](int ms, uint64_t bytes, uint64_t items) {
        return FollowLimits{std::chrono::milliseconds(ms), bytes, items};
    };
    const std::string more = ": the peer still had more to hand out";
    const std::vector<Case> cases = {
        {"queued for ever", queued(), limits(300, UINT64_MAX, UINT64_MAX), "Trino query was stopped at 300 ms" + more},
        {"rows past the bytes", endless_page(), limits(60000, 64 << 10, UINT64_MAX),
         "Trino query was stopped at 65536 bytes of answers" + more},
        {"rows past the values", endless_page(), limits(60000, UINT64_MAX, 600),
         "Trino query was stopped at 600 values" + more},
    };
    for (const auto& c : cases) {
        // A new fake for each case keeps the count of deletes exact.
        TrinoFake fake;
        fake.script_endless("SELECT * FROM stream", c.page);
        TrinoSettings settings = loopback(fake);
        settings.follow = c.limits;
        TrinoEngine engine(settings);
        EXPECT_EQ(error_of([&] { engine.execute_query("SELECT * FROM stream"); }), c.error) << c.label;
        EXPECT_TRUE(fake.wait_for_deletes(1, std::chrono::seconds(5))) << c.label;
        EXPECT_EQ(fake.deletes(), 1u) << c.label;
    }
}

// A count holds no row, so the bytes and values of held answers do not bound it; its deadline does.
TEST(TrinoEngine, ACountIsBoundedByItsDeadlineAlone) {
    TrinoFake fake;
    fake.script_repeated("SELECT * FROM big", endless_page(), 400);  // 800 rows, 2,400 values
    fake.script_endless("SELECT * FROM stream", endless_page());
    TrinoSettings settings = loopback(fake);
    // At six values a page, 600 values are reached near the hundredth of the 400 pages. Reading
    // the rows therefore fails, while counting with the same engine goes through them all.
    settings.follow = FollowLimits{std::chrono::seconds(60), 64 << 10, 600};
    const TrinoEngine engine(settings);
    EXPECT_EQ(error_of([&] { engine.execute_query("SELECT * FROM big"); }),
              "Trino query was stopped at 600 values: the peer still had more to hand out");
    const RowCount counted = engine.count_query_rows("SELECT * FROM big");
    EXPECT_EQ(counted.rows, 800u);
    EXPECT_EQ(counted.columns, (std::vector<std::string>{"id", "note"}));
    // The count still hands back the first row and the column names, though it holds no others.
    EXPECT_EQ(J(*counted.first_row), endless_page()["data"][0]);

    settings.follow.deadline = std::chrono::milliseconds(300);
    EXPECT_EQ(error_of([&] { TrinoEngine(settings).count_query_rows("SELECT * FROM stream"); }),
              "Trino query was stopped at 300 ms: the peer still had more to hand out");
}

TEST(TrinoEngine, AQueryStopThatGoesUnansweredDoesNotHoldTheCaller) {
    TrinoFake fake;
    fake.script_endless("SELECT * FROM queue", queued());
    fake.script_endless("SELECT * FROM stream", endless_page());
    // The fake receives each DELETE but withholds its answer.
    fake.hold_deletes();
    TrinoSettings bounded = loopback(fake);
    bounded.follow.deadline = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    // Stopped by its deadline, and a read that has all the rows it keeps.
    EXPECT_EQ(error_of([&] { TrinoEngine(bounded).execute_query("SELECT * FROM queue"); }),
              "Trino query was stopped at 300 ms: the peer still had more to hand out");
    EXPECT_EQ(TrinoEngine(loopback(fake)).execute_query_limited("SELECT * FROM stream", 1).row_count, 1u);
    // Each DELETE waited for its answer for 5 s before.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    // Not waiting for the answer must not mean dropping the request: both DELETEs still arrive.
    EXPECT_TRUE(fake.wait_for_deletes(2, std::chrono::seconds(5)));
}

TEST(TrinoEngine, ReadsThatKeepSomeRowsStopFollowingOnceTheyHaveThem) {
    const std::string long_row = R"([1,"a fairly long text that fills the page"])";
    struct Case {
        const char* label;
        std::function<std::string(const TrinoEngine&)> read;  // the rows kept, then the cut
        std::string expected;
    };
    // A page has two rows, so three rows take the POST's page and the first row of the next. That
    // is why one GET is expected in these cases.
    const std::vector<Case> cases = {
        {"first rows",
         [](const TrinoEngine& e) { return J(e.execute_query_limited("SELECT * FROM stream", 3).rows).dump(); },
         "[" + long_row + R"(,[2,"b"],)" + long_row + "]"},
        {"row cap",
         [](const TrinoEngine& e) {
             auto capped = e.execute_query_capped("SELECT * FROM stream", {3, 1 << 20});
             return J(capped.result.rows).dump() + " " + capped.truncation_reason.value_or("");
         },
         "[" + long_row + R"(,[2,"b"],)" + long_row + "] Result truncated to 3 rows (cap 3 rows)."},
        {"byte cap, as text",
         [](const TrinoEngine& e) {
             // The first row is 44 bytes of text and the second 7, which makes 51; a third of 44
             // would give 95, past the cap of 60. The comma between rows is not counted.
             auto capped = e.execute_query_text_capped("SELECT * FROM stream", {1000, 60});
             return capped.result.rows + " " + capped.truncation_reason.value_or("");
         },
         long_row + R"(,[2,"b"] Result truncated at 51 bytes (cap 60 bytes).)"},
    };
    for (const auto& c : cases) {
        TrinoFake fake;
        fake.script_endless("SELECT * FROM stream", endless_page());
        EXPECT_EQ(c.read(TrinoEngine(loopback(fake))), c.expected) << c.label;
        // Waiting comes first so that the DELETE is among the requests counted next.
        EXPECT_TRUE(fake.wait_for_deletes(1, std::chrono::seconds(5))) << c.label;
        EXPECT_EQ(fake.requests().size(), 3u) << c.label;  // POST, one GET, the DELETE
        EXPECT_EQ(fake.deletes(), 1u) << c.label;
    }
}

// The endless coordinator with the engine's own limits, in a child whose address space is bounded:
// the rows held stop at the limits instead of growing until memory runs out.
TEST(TrinoEngine, EndlessPagesInABoundedChild) {
    // Holds a value only in the child process, where it names the variant to run.
    const auto input = testing::bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of TrinoEngine.EndlessPagesHoldBoundedMemory";
    TrinoFake fake;
    J page = endless_page();
    // Larger pages reach the limit in fewer round trips: 4,002 rows at three values each make
    // 12,006 a page, so 8,000,000 values take about 667 pages.
    for (int i = 0; i < 4000; ++i) page["data"].push_back(endless_page()["data"][i % 2]);
    if (*input == "endless")
        fake.script_endless("SELECT * FROM stream", page);
    else
        fake.script("SELECT * FROM stream", {page});
    testing::answer_bounded_child(error_of([&] { TrinoEngine(loopback(fake)).execute_query("SELECT * FROM stream"); }));
}

// One page of 3,500,000 small rows (14 MB of text) read for 100 of them, in a child whose address
// space is bounded: a tree of the whole page took 570 MB, and 1.5 s, before the row cap cut it.
TEST(TrinoEngine, AHugePageReadForAFewRowsInABoundedChild) {
    const auto input = testing::bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of TrinoEngine.AHugePageIsReadOnlyAsFarAsItsKeptRows";
    // The page is built as text, because a JSON tree of it in this process would use the very
    // memory the test bounds.
    std::string page = R"({"columns":[{"name":"id"}],"data":[)";
    // The small variant also has more than 100 rows, so both variants are cut by the row cap and
    // differ only in page size.
    const int rows = *input == "huge" ? 3'500'000 : 200;
    for (int i = 0; i < rows; ++i) page += i ? ",[1]" : "[1]";
    page += R"(],"stats":{"state":"FINISHED"}})";
    TrinoFake fake;
    fake.script_text("SELECT * FROM big", std::move(page));
    // The byte cap is far out of reach, as 100 rows of 3 bytes are 300 bytes, so the row cap makes
    // the cut.
    auto capped = TrinoEngine(loopback(fake)).execute_query_capped("SELECT * FROM big", {100, 5 << 20});
    testing::answer_bounded_child(std::to_string(capped.result.rows.size()) + " " +
                                  capped.truncation_reason.value_or(""));
}

TEST(TrinoEngine, AHugePageIsReadOnlyAsFarAsItsKeptRows) {
    // The child's page is 14 MB: the body the client holds, the server's copy and its send.
    const std::string answer = testing::run_with_headroom("TrinoEngine.AHugePageReadForAFewRowsInABoundedChild",
                                                          "small", "huge", 128ull << 20);
    EXPECT_EQ(answer, "100 Result truncated to 100 rows (cap 100 rows).");
}

TEST(TrinoEngine, EndlessPagesHoldBoundedMemory) {
    // The child test is found by this string, so renaming that test means changing it here too.
    const std::string answer =
        testing::run_with_headroom("TrinoEngine.EndlessPagesInABoundedChild", "one page", "endless", 1536ull << 20);
    // 8,000,000 is the engine's own default limit, since loopback leaves the follow limits alone.
    EXPECT_EQ(answer, "Trino query was stopped at 8000000 values: the peer still had more to hand out");
}

}  // namespace
}  // namespace varnoth
