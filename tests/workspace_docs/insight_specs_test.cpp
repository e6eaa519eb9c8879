// Insight specs: the option text is checked as JSON and stored as received under an "ins_" id.
#include "docs_fixture.hpp"
#include "memory/workspace_docs_store.hpp"
#include "workspace_docs/insight_specs.hpp"

#include <regex>

namespace varnoth::testing {
namespace {

using InsightSpecsTest = DocsTest;

// A missing required field already throws here, before attach_insight_spec is called.
memory::AttachInsightSpecArgs args_of(const Json& j) { return memory::AttachInsightSpecArgs::from_json(j); }

TEST_F(InsightSpecsTest, AttachStoresAnyJsonValueAsReceived) {
    // The form is that of a random UUID in lower case: the third group starts with 4, the fourth
    // with 8, 9, a or b.
    const std::regex id_form("ins_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::vector<std::string> ids;
    // A scalar or a null is accepted as well as an object. The last text has unusual spacing,
    // which would be lost if the option were parsed and written out again.
    for (const char* option : {"null", "42", "[]", R"({ "series" : [ ] })"}) {
        const std::string id = attach_insight_spec(
            *kb_, args_of({{"question_run_id", "qr1"}, {"workspace_id", "ws"}, {"echarts_option_json", option}}));
        EXPECT_TRUE(std::regex_match(id, id_form)) << id;
        const auto row = memory::get_insight_spec(*kb_, id);
        // The test has to stop here if the row is missing, because the next lines dereference it.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->echarts_option_json, option);
        EXPECT_FALSE(row->chart_kind);
        // The bound is a moment in September 2020 in milliseconds. A time stored in seconds would
        // be about a thousand times too small and fail.
        EXPECT_GT(row->created_at_ms, 1'600'000'000'000);
        ids.push_back(id);
    }
    // The specs share one question run, so the list must return all four.
    EXPECT_EQ(memory::list_insight_specs_for_question_run(*kb_, "qr1").size(), ids.size());
    EXPECT_NE(ids[0], ids[1]);

    const Json j = memory::get_insight_spec(*kb_, ids[0])->to_json();
    std::vector<std::string> keys;
    for (const auto& [key, _] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"insight_spec_id", "question_run_id", "workspace_id", "chart_kind",
                                              "echarts_option_json", "generated_by", "created_at_ms"}));
    // An absent chart kind appears as a null and is not left out of the object.
    EXPECT_TRUE(j["chart_kind"].is_null());
}

TEST_F(InsightSpecsTest, InvalidJsonIsRefusedAndNothingStored) {
    try {
        // The broken text passes args_of, which does not look inside it; the refusal comes from
        // attach_insight_spec.
        attach_insight_spec(*kb_, args_of({{"question_run_id", "q"}, {"workspace_id", "w"}, {"echarts_option_json", "{"}}));
        ADD_FAILURE() << "accepted";
    } catch (const InvalidInput& e) {
        EXPECT_EQ(std::string(e.what()).rfind("echarts_option_json must be valid JSON: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM insight_specs"), 0);
    // The missing workspace_id is found while the arguments are read, so the error has another
    // type than the one for bad option text.
    EXPECT_THROW(args_of({{"question_run_id", "q"}, {"echarts_option_json", "{}"}}), memory::RecordJsonError);
}

TEST_F(InsightSpecsTest, ProducerMapsExactlyAndReadsBackUnknownTextsAsRecommender) {
    struct Case {
        Json given;
        const char* stored;
    };
    // The match is case-sensitive: "User" is not "user" and is stored as recommender, like the
    // unknown "system" and a missing producer.
    for (const Case& c : {Case{nullptr, "recommender"}, Case{"User", "recommender"}, Case{"system", "recommender"},
                          Case{"user", "user"}, Case{"agent", "agent"}}) {
        const std::string id = attach_insight_spec(*kb_, args_of({{"question_run_id", "q"},
                                                                  {"workspace_id", "w"},
                                                                  {"chart_kind", "bar"},
                                                                  {"echarts_option_json", "{}"},
                                                                  {"generated_by", c.given}}));
        // The column is read with SQL because get_insight_spec turns unknown texts into
        // recommender and would hide a wrongly stored one.
        EXPECT_EQ(count("SELECT COUNT(*) FROM insight_specs WHERE insight_spec_id = '" + id +
                        "' AND generated_by = '" + c.stored + "'"),
                  1)
            << c.given;
    }
    {
        auto conn = kb_->acquire();
        // Writing directly gets an unknown producer past the mapping. The statement names no
        // columns, so it depends on their number and order in the table.
        conn->execute("INSERT INTO insight_specs VALUES ('ins_x', 'q', 'w', NULL, '{}', 'robot', 1)");
    }
    EXPECT_EQ(memory::get_insight_spec(*kb_, "ins_x")->to_json()["generated_by"], "recommender");
}

}  // namespace
}  // namespace varnoth::testing
