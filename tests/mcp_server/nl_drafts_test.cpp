// The drafts log as the drafting forms call it.
#include "support/kb_command_test.hpp"

namespace varnoth::testing {
namespace {

class NlDraftsTest : public KbCommandTest {
protected:
    // Builds the smallest argument object for a seed. warningsJson and model are left out so that
    // a test can see them stored as null, and generatedJson is text that holds JSON, not a nested
    // object.
    static Json seed(const std::string& id, const std::string& kind = "pipeline") {
        return {{"draftId", id}, {"kind", kind}, {"intent", "daily orders"}, {"generatedJson", "{\"a\":1}"}};
    }
};

TEST_F(NlDraftsTest, SeedListAndOutcome) {
    EXPECT_TRUE(ok("record_nl_draft_seed", seed("nld_1")).is_null());
    Json with_extras = seed("nld_2");
    with_extras["warningsJson"] = "[\"w\"]";
    with_extras["model"] = "m";
    ok("record_nl_draft_seed", with_extras);
    ok("record_nl_draft_seed", seed("nld_3", "dq"));

    Json rows = ok("list_recent_nl_drafts", {{"kind", "pipeline"}});
    ASSERT_EQ(rows.size(), 2u);
    // Picks nld_1 by its id, so the test does not depend on the order in which two drafts seeded
    // moments apart are listed.
    Json first = rows[0]["draft_id"] == "nld_1" ? rows[0] : rows[1];
    // The text is cut before created_at because that value depends on the clock. What remains
    // fixes the field order and shows the omitted options as null.
    EXPECT_EQ(first.dump().substr(0, first.dump().find("\"created_at\"")),
              R"({"draft_id":"nld_1","kind":"pipeline","intent":"daily orders","generated_json":"{\"a\":1}",)"
              R"("warnings_json":null,"model":null,"outcome":"drafted","outcome_at":null,)");

    // The second outcome replaces the first, so a rejected draft can still become accepted.
    ok("record_nl_draft_outcome", {{"draftId", "nld_1"}, {"outcome", "rejected"}});
    ok("record_nl_draft_outcome", {{"draftId", "nld_1"}, {"outcome", "accepted"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM nl_artifact_drafts WHERE draft_id = 'nld_1' AND outcome = 'accepted' "
                    "AND outcome_at IS NOT NULL"),
              1);
    EXPECT_TRUE(ok("list_recent_nl_drafts", {{"kind", "Pipeline"}}).empty()) << "kind matches exactly";
}

TEST_F(NlDraftsTest, Refusals) {
    ok("record_nl_draft_seed", seed("nld_1"));
    Json huge_intent = seed("nld_big");
    // One byte over the limit of 262144. generatedJson is too large as well, so an error that
    // names intent proves intent is checked first.
    huge_intent["intent"] = bytes(262145);
    huge_intent["generatedJson"] = bytes(300000);
    Json multibyte = seed("nld_mb");
    std::string wide;
    // Three bytes of UTF-8 make one character: 100000 characters, below the limit, become 300000
    // bytes, above it. A character count would let this through.
    for (int i = 0; i < 100000; ++i) wide += "\xE2\x82\xAC";
    multibyte["generatedJson"] = wide;
    Json at_limit = seed("nld_limit");
    at_limit["intent"] = bytes(262144);

    struct Case { const char* label; const char* command; Json args; std::string error; };
    const Case cases[] = {
        {"oversized intent is named first", "record_nl_draft_seed", huge_intent, size_error("nl_artifact_drafts.intent", 262145)},
        {"the limit counts bytes", "record_nl_draft_seed", multibyte, size_error("nl_artifact_drafts.generated_json", 300000)},
        {"capitalised outcome", "record_nl_draft_outcome", {{"draftId", "nld_1"}, {"outcome", "Accepted"}},
         "outcome must be one of: drafted, accepted, edited, rejected"},
        {"padded outcome", "record_nl_draft_outcome", {{"draftId", "nld_1"}, {"outcome", " edited"}},
         "outcome must be one of: drafted, accepted, edited, rejected"},
        {"unknown draft", "record_nl_draft_outcome", {{"draftId", "nld_missing"}, {"outcome", "edited"}},
         "NL draft nld_missing not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.label;
    // A repeated id fails on the table's own constraint and does not overwrite the earlier draft.
    EXPECT_NE(error("record_nl_draft_seed", seed("nld_1")).find("UNIQUE"), std::string::npos) << "repeated id";
    EXPECT_TRUE(ok("record_nl_draft_seed", at_limit).is_null());
    // Only nld_1 and nld_limit are stored; the refused seeds left no row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM nl_artifact_drafts"), 2);
}

TEST_F(NlDraftsTest, ListLimitIsClamped) {
    // 105 drafts are more than the cap of 100, so the case with limit 1000 shows the clamp and not
    // a lack of rows.
    for (int i = 0; i < 105; ++i) ok("record_nl_draft_seed", seed("nld_" + std::to_string(i)));
    struct Case { Json limit; std::size_t rows; };
    // A null limit stands for leaving the argument out, which gives 5. 0 and -5 rise to 1, 1000
    // falls to 100, and 7 passes unchanged.
    const Case cases[] = {{nullptr, 5}, {0, 1}, {-5, 1}, {1000, 100}, {7, 7}};
    for (const auto& c : cases) {
        Json args = {{"kind", "pipeline"}};
        if (!c.limit.is_null()) args["limit"] = c.limit;
        EXPECT_EQ(ok("list_recent_nl_drafts", args).size(), c.rows) << c.limit.dump();
    }
}

}  // namespace
}  // namespace varnoth::testing
