/*
 * Checks the limits put on a query, from reading them out of the environment to cutting the result
 * and naming the failure. The pure steps (caps, preview, error classes) are driven by tables of
 * cases, while the run and visit tests put a FakeEngine behind the real call and time it. Limits
 * reach run_query_on_engine through process-wide environment variables, so each test sets them
 * just before the call and unsets them afterwards; one left set would change the limits of later
 * tests in the same process.
 */
#include "fake_engine.hpp"
#include "sessions/guardrails.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace varnoth {
namespace {

using testing::FakeEngine;

TEST(GuardrailLimits, EnvironmentValuesAreParsedStrictlyAndClamped) {
    struct Case {
        const char* value;  // nullptr: unset
        uint64_t expected;
    };
    // Numbers out of range are clamped: "0" becomes 1 and "250000" becomes 100000. Text that is
    // not digits with an optional leading plus falls back to the default 10000, as do a space on
    // either side and a number of 21 digits, which does not fit in 64 bits.
    const Case cases[] = {
        {nullptr, 10000}, {"0", 1},          {"250000", 100000},
        {"+500", 500},    {" 500", 10000},   {"-5", 10000},
        {"1e3", 10000},   {"5.0", 10000},    {"", 10000},
        {"+", 10000},     {"500 ", 10000},   {"123456789012345678901", 10000},
        {"100000", 100000},
    };
    for (const auto& c : cases) {
        // An empty value is set as an empty variable, which is a different state from unset,
        // though both must give the default.
        if (c.value)
            setenv("VARNOTH_QUERY_ROW_CAP", c.value, 1);
        else
            unsetenv("VARNOTH_QUERY_ROW_CAP");
        EXPECT_EQ(query_guardrails().row_cap, c.expected) << (c.value ? c.value : "(unset)");
    }
    unsetenv("VARNOTH_QUERY_ROW_CAP");

    setenv("VARNOTH_QUERY_TIMEOUT_MS", "0", 1);
    setenv("VARNOTH_QUERY_BYTE_CAP", "99999999999", 1);
    // The limits are read from the environment at each call, so this call sees the two values just
    // set and the one below sees the defaults again.
    auto limits = query_guardrails();
    EXPECT_EQ(limits.timeout_ms, 1u);
    EXPECT_EQ(limits.byte_cap, 52428800u);
    unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    unsetenv("VARNOTH_QUERY_BYTE_CAP");
    limits = query_guardrails();
    EXPECT_EQ(limits.timeout_ms, 30000u);
    EXPECT_EQ(limits.byte_cap, 5242880u);
}

// Builds a one-column result with one row per value. The false row_count makes the cap tests fail
// if the count is passed through and not taken from the rows kept.
QueryResult rows_of(std::vector<std::string> values) {
    std::vector<Row> rows;
    for (auto& v : values) rows.push_back({Json(v)});
    QueryResult r = QueryResult::make({"v"}, std::move(rows));
    r.row_count = 999;  // what an engine may claim
    return r;
}

// Each row ["ab"] is 6 bytes of compact JSON.
struct CapCase {
    size_t rows;
    uint64_t row_cap, byte_cap;
    size_t kept;
    const char* reason;  // nullptr: not truncated
};
// With 6 bytes a row, a cap of 18 keeps three rows (3 * 6 = 18) and drops the fourth, which would
// make 24. A cap of 17 keeps two, and the reason then gives the 12 bytes kept beside the cap. With
// a cap of 5 not even the first row fits, so the result is empty but still marked as truncated.
const CapCase kCapCases[] = {
    {0, 10, 100, 0, nullptr},
    {3, 3, 100, 3, nullptr},
    {4, 3, 100, 3, "Result truncated to 3 rows (cap 3 rows)."},
    {4, 10, 18, 3, "Result truncated at 18 bytes (cap 18 bytes)."},  // equal to the cap is allowed
    {4, 10, 17, 2, "Result truncated at 12 bytes (cap 17 bytes)."},
    {2, 10, 5, 0, "Result truncated at 0 bytes (cap 5 bytes)."},
    {4, 2, 12, 2, "Result truncated to 2 rows (cap 2 rows)."},  // both would cut at row 3
};

// The order shows in the last case: a third row would break both the cap of 2 rows and the cap of
// 12 bytes, and the reason must name the rows.
TEST(ResultCaps, RowCapIsCheckedBeforeTheByteCap) {
    for (const auto& c : kCapCases) {
        auto capped = apply_query_result_caps(rows_of(std::vector<std::string>(c.rows, "ab")), c.row_cap, c.byte_cap);
        EXPECT_EQ(capped.result.rows.size(), c.kept) << c.rows << "/" << c.row_cap << "/" << c.byte_cap;
        EXPECT_EQ(capped.result.row_count, c.kept);
        EXPECT_EQ(capped.truncated, c.reason != nullptr);
        EXPECT_EQ(capped.truncation_reason.value_or(""), c.reason ? c.reason : "");
    }
}

// Rows already written as text are cut at the same row with the same reason.
TEST(ResultCaps, RowsWrittenAsTextAreCutTheSameWay) {
    for (const auto& c : kCapCases) {
        auto capped = apply_query_result_caps(ResultText::from(rows_of(std::vector<std::string>(c.rows, "ab"))),
                                              c.row_cap, c.byte_cap);
        EXPECT_EQ(capped.result.row_count(), c.kept) << c.rows << "/" << c.row_cap << "/" << c.byte_cap;
        std::string text;
        capped.result.write_json(text);
        // The text is compared whole, so a comma left behind by a dropped row or a count of 999
        // from the engine would show. With two rows kept, the rows part reads ["ab"],["ab"].
        std::string expected = "{\"columns\":[\"v\"],\"rows\":[";
        for (size_t i = 0; i < c.kept; ++i) expected += i ? ",[\"ab\"]" : "[\"ab\"]";
        EXPECT_EQ(text, expected + "],\"row_count\":" + std::to_string(c.kept) + "}");
        EXPECT_EQ(capped.truncated, c.reason != nullptr);
        EXPECT_EQ(capped.truncation_reason.value_or(""), c.reason ? c.reason : "");
    }
}

TEST(SqlPreview, CollapsesWhiteSpaceAndCountsCharacters) {
    // The no-break space after x counts as white space too: together with the plain spaces around
    // it, it must leave a single space.
    EXPECT_EQ(query_job_sql_preview("  select *\n\tfrom  t\r\n where x\u00a0= 1  "), "select * from t where x = 1");
    std::string long_text(300, 'a');
    EXPECT_EQ(query_job_sql_preview(long_text), std::string(240, 'a'));
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "é";
    // A cut at 240 bytes would give 240 here, and could split a character in text of mixed widths.
    EXPECT_EQ(query_job_sql_preview(wide).size(), 480u);  // 240 two-byte characters
}

TEST(ErrorClasses, ComeFromTheKindOfFailureNotItsWords) {
    struct Case {
        std::exception_ptr error;
        bool timed_out;
        const char* code;
        const char* category;
        bool retryable;
    };
    // The messages are misleading on purpose: one mentions cancel_reason and another says TIMEOUT,
    // yet both are plain engine errors. The same QueryCancelled is a cancellation or a time-out
    // depending only on the timed_out flag.
    const Case cases[] = {
        {std::make_exception_ptr(Error("Binder Error: column cancel_reason not found")), false,
         "query_execution_failed", "engine", true},
        {std::make_exception_ptr(Error("connection timed out, TIMEOUT")), false, "query_execution_failed", "engine",
         true},
        {std::make_exception_ptr(QueryCancelled()), false, "query_canceled", "cancellation", false},
        {std::make_exception_ptr(QueryCancelled()), true, "query_timeout", "timeout", true},
        {std::make_exception_ptr(StaleSession("changed")), false, "stale_session", "session", true},
    };
    for (const auto& c : cases) {
        try {
            // Rethrowing restores the concrete exception type, which the classifier can then tell
            // apart behind the std::exception reference.
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            auto info = classify_query_error(e, c.timed_out);
            EXPECT_EQ(info.code, c.code) << e.what();
            EXPECT_EQ(info.category, c.category);
            EXPECT_EQ(info.retryable, c.retryable);
            EXPECT_EQ(info.message, e.what());
        }
    }
    EXPECT_EQ(QueryExecutionErrorInfo::timeout(250).to_json().dump(),
              R"({"code":"query_timeout","category":"timeout","message":"Query timed out after 250ms. Refine the )"
              R"(query or increase timeout.","retryable":true})");
}

TEST(RunQueryOnEngine, TheDeadlineCancelsTheEngineCall) {
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "100", 1);
    auto engine = std::make_shared<FakeEngine>(
        "fake", [](std::string_view, const CancelToken& cancel) { return testing::wait_until_cancelled(cancel); });
    auto start = std::chrono::steady_clock::now();
    auto outcome = run_query_on_engine(engine, "select slow");
    auto waited = std::chrono::steady_clock::now() - start;
    unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, "query_timeout");
    EXPECT_EQ(outcome.error->message, "Query timed out after 100ms. Refine the query or increase timeout.");
    // The fake engine gives up by itself after 20 s, so an answer within 5 s must come from the
    // 100 ms deadline.
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(RunQueryOnEngine, ACallersCancelIsACancellationAndErrorsKeepTheirText) {
    auto blocking = std::make_shared<FakeEngine>(
        "fake", [](std::string_view, const CancelToken& cancel) { return testing::wait_until_cancelled(cancel); });
    CancelToken user;
    user.cancel();  // before the call starts: it must not be lost
    auto canceled = run_query_on_engine(blocking, "x", user);
    ASSERT_TRUE(canceled.error);
    EXPECT_EQ(canceled.error->code, "query_canceled");

    auto failing = std::make_shared<FakeEngine>(
        "fake", [](std::string_view, const CancelToken&) -> QueryResult { throw Error("no such table: t"); });
    auto failed = run_query_on_engine(failing, "x");
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, "query_execution_failed");
    EXPECT_EQ(failed.error->message, "no such table: t");

    setenv("VARNOTH_QUERY_ROW_CAP", "1", 1);
    auto many = std::make_shared<FakeEngine>(
        "fake", [](std::string_view, const CancelToken&) { return rows_of({"a", "b"}); });
    // Two rows against a cap of 1: a truncated result still counts as success, with the cut
    // reported beside the rows.
    auto capped = run_query_on_engine(many, "x");
    unsetenv("VARNOTH_QUERY_ROW_CAP");
    ASSERT_TRUE(capped.ok());
    EXPECT_TRUE(capped.capped->truncated);
    EXPECT_EQ(capped.capped->result.rows.size(), 1u);
}

// An engine that ignores its cancel (as DuckDB does while it binds) holds neither a time-out nor a
// user's cancel: each answers at once, and the call ends by itself, holding its engine until then.
TEST(RunQueryOnEngine, TheTimeOutAndACancelAnswerAtOnceWhileTheEngineGoesOn) {
    // The handler never looks at its token and sleeps 1500 ms. Answers under 1000 ms therefore
    // cannot have waited for it, while the stop itself comes after about 100 ms in both calls.
    auto deaf = std::make_shared<FakeEngine>("fake", [](std::string_view, const CancelToken&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return rows_of({"late"});
    });
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "100", 1);
    auto start = std::chrono::steady_clock::now();
    auto timed_out = run_query_on_engine(deaf, "select slow");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    ASSERT_TRUE(timed_out.error);
    EXPECT_EQ(timed_out.error->code, "query_timeout");

    CancelToken user;
    // The thread cancels its own copy of the token, so the test relies on copies sharing one
    // cancel state.
    std::thread canceller([user] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        user.cancel();
    });
    start = std::chrono::steady_clock::now();
    auto canceled = run_query_on_engine(deaf, "select slow", user);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    canceller.join();
    ASSERT_TRUE(canceled.error);
    EXPECT_EQ(canceled.error->code, "query_canceled");

    // A call left running keeps its own reference to the engine. The count falls to 1, the test's
    // own pointer, once both calls have ended; the loop allows about 5 s for that, well over the
    // 1500 ms each sleeps.
    for (int i = 0; i < 500 && deaf.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(deaf.use_count(), 1);
    EXPECT_EQ(deaf->queries.load(), 2);
}

// A visit that has begun to hand cells to the caller's visitor is waited for, past the deadline:
// the visitor is never reached once the call has returned.
TEST(VisitWithTimeout, AVisitUnderWayIsWaitedForAndAKeptSampleStopsAtItsBytes) {
    struct SlowVisitor final : ColumnVisitor {
        void begin(const std::vector<std::string>&, uint64_t) override {
            // Sleeping 400 ms here carries the visit past its 100 ms deadline after it has begun
            // but before a cell is delivered. All three cells must still arrive before the call
            // returns, since the visitor lives on this stack frame.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        void begin_column(size_t) override {}
        void null() override {}
        void text(std::string_view) override { ++cells; }
        void value(const Json&) override { ++cells; }
        std::atomic<int> cells{0};
    } visitor;
    auto engine = std::make_shared<FakeEngine>("fake", [](std::string_view, const CancelToken&) {
        return rows_of({"a", "b", "c"});
    });
    visit_with_timeout(engine, "select", 10, 100, visitor);
    EXPECT_EQ(visitor.cells.load(), 3);

    // Three rows of 30 MiB: two fit in a sample's 64 MiB.
    auto wide = std::make_shared<FakeEngine>("fake", [](std::string_view, const CancelToken&) {
        return rows_of({std::string(30 << 20, 'x'), std::string(30 << 20, 'y'), std::string(30 << 20, 'z')});
    });
    // Two rows take 60 MiB and a third would make 90. The row limit of 10 is not reached, so the
    // bytes alone stop the sample.
    EXPECT_EQ(execute_with_timeout(wide, "select", 10, 10000).result.rows.size(), 2u);
}

}  // namespace
}  // namespace varnoth
