// The evaluation cases as direct command calls write and read them.
#include "support/kb_command_test.hpp"

namespace varnoth::testing {
namespace {

class EvalCasesTest : public KbCommandTest {
protected:
    // A complete case as a client would send it. The old created_at makes it easy to see whether
    // the sent time was stored.
    static Json eval_case(const std::string& id, const std::string& question) {
        return {{"case_id", id}, {"question", question}, {"schema_signature", "sig"}, {"expected_sql", ""},
                {"category", "general"}, {"created_at", "1999-01-01 00:00:00"}};
    }
};

TEST_F(EvalCasesTest, UpsertReplacesContentAndKeepsTheStoredTime) {
    EXPECT_TRUE(ok("list_eval_cases").empty());
    // An unknown field is accepted but does not come back in the listing.
    Json extra = eval_case("c1", "how many orders?");
    extra["note"] = "dropped";
    ok("upsert_eval_case", {{"case", extra}});
    std::string stamped = ok("list_eval_cases")[0]["created_at"];
    EXPECT_NE(stamped, "1999-01-01 00:00:00") << "the sent created_at is never stored";
    ok("upsert_eval_case", {{"case", eval_case("c1", "how many customers?")}});
    // A case may also be sent as an array, with its six values in field order.
    ok("upsert_eval_case", {{"case", Json::array({"c2", "q", "sig", "select 1", "cat", "x"})}});
    Json cases = ok("list_eval_cases");
    ASSERT_EQ(cases.size(), 2u);
    // Picks c1 by id, so the test does not depend on the order of the listing.
    Json first = cases[0]["case_id"] == "c1" ? cases[0] : cases[1];
    EXPECT_EQ(first.dump(), Json({{"case_id", "c1"}, {"question", "how many customers?"}, {"schema_signature", "sig"},
                                  {"expected_sql", ""}, {"category", "general"}, {"created_at", stamped}})
                                .dump());
}

TEST_F(EvalCasesTest, UnreadableCasesAreRefused) {
    Json no_time = eval_case("c1", "q");
    no_time.erase("created_at");
    Json null_sql = eval_case("c1", "q");
    null_sql["expected_sql"] = nullptr;
    // Covers a missing field, a null where text is required, an array that is too short and a bare
    // string. None of them may leave a row behind, as the empty list at the end shows.
    for (const Json& bad : {no_time, null_sql, Json::array({"c1", "q"}), Json("c1")}) {
        EXPECT_FALSE(error("upsert_eval_case", {{"case", bad}}).empty()) << bad.dump();
    }
    EXPECT_NE(error("upsert_eval_case", {{"case", no_time}}).find("missing field `created_at`"), std::string::npos);
    EXPECT_TRUE(ok("list_eval_cases").empty());
}

}  // namespace
}  // namespace varnoth::testing
