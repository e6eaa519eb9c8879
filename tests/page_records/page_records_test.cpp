// The page's tests feed its readers the answers kept under ui/src/testing/records. Each file is
// held here to the form the back end writes: a row record read back from the file writes the file
// again (keys, their order and values), and a hand-built answer has the file's keys, in its order,
// with values of the same JSON types.
#include "support/kb_command_test.hpp"
#include "zolan_desktop/memory/rows/catalog_rows.hpp"
#include "zolan_desktop/memory/rows/column_lineage_rows.hpp"
#include "zolan_desktop/memory/rows/contract_monitor_rows.hpp"
#include "zolan_desktop/memory/rows/corpus_rows.hpp"
#include "zolan_desktop/memory/rows/dashboard_rows.hpp"
#include "zolan_desktop/memory/rows/lakehouse_catalog_rows.hpp"
#include "zolan_desktop/memory/rows/proposal_rows.hpp"

#include <fstream>
#include <sstream>

using namespace varnoth;
using varnoth::testing::KbCommandTest;

namespace {

// Reads the answer kept for one command, named by the file's base name. A file that cannot be
// opened throws with its path, so the failure does not show up as a parse error on empty text.
Json page_file(const std::string& command) {
    const std::string path = std::string(VARNOTH_PAGE_RECORDS_DIR) + "/" + command + ".json";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// R cannot be deduced from the arguments, so each call names its row type. A row goes from JSON to
// R and back: a key that R does not carry would be missing from the result and fail the
// comparison.
template <class R>
void expect_written_as_kept(const std::string& command) {
    SCOPED_TRACE(command);
    const Json file = page_file(command);
    // An empty array would let the loop below pass without checking a row. The assertion returns
    // from this helper only, so the calls after it in the test still run.
    ASSERT_TRUE(file.is_array() && !file.empty());
    for (const Json& row : file) EXPECT_EQ(memory::record_to_json(memory::record_from_json<R>(row)), row);
}

// Integers and floating-point numbers count as one type, so 1 and 1.0 have the same form.
std::string type_of(const Json& v) { return v.is_number() ? "number" : v.type_name(); }

// Same keys in the same order, recursively; a null on either side matches any value.
void expect_same_form(const Json& answer, const Json& file, const std::string& where) {
    // A nullable value may be filled on one side only. Nothing below a null is compared, so a
    // value that has to be present needs a check of its own in the test.
    if (answer.is_null() || file.is_null()) return;
    // A failed assertion leaves this level of the recursion only; the caller goes on with the next
    // key, and `where` tells the failures apart.
    ASSERT_EQ(type_of(answer), type_of(file)) << where;
    if (answer.is_object()) {
        std::vector<std::string> answered, kept;
        for (const auto& [key, _] : answer.items()) answered.push_back(key);
        for (const auto& [key, _] : file.items()) kept.push_back(key);
        // Comparing vectors makes the order count. It also guards the loop below: answer is const,
        // and operator[] on a const object must not be given a key it does not have.
        ASSERT_EQ(answered, kept) << where;
        for (const auto& [key, value] : file.items()) expect_same_form(answer[key], value, where + "." + key);
    } else if (answer.is_array() && !answer.empty() && !file.empty()) {
        // Only the first elements are compared, so arrays of three and of one element can match.
        // An array that is empty on either side passes.
        expect_same_form(answer[0], file[0], where + "[0]");
    }
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share a suite name, and
// the file checks need no fixture.
class PageRecords : public KbCommandTest {};

}  // namespace

// Ties each kept file to the row type that reads it. A command whose answer is an array of such
// rows can be added with one more line.
TEST(PageRecordFiles, RowRecordsAreKeptAsTheirWritersWriteThem) {
    expect_written_as_kept<memory::AgentPolicyRow>("list_agent_policies");
    expect_written_as_kept<memory::OperatorPlaneProposalRow>("refresh_operator_plane_proposals");
    expect_written_as_kept<memory::UnstructuredArtifactRow>("list_unstructured_artifacts");
    expect_written_as_kept<memory::UnstructuredChunkRow>("retrieve_unstructured_corpus");
    expect_written_as_kept<memory::ColumnLineageEventRow>("get_step_column_lineage");
    expect_written_as_kept<memory::CatalogDatasetRow>("list_catalog_datasets");
    expect_written_as_kept<memory::DqRuleSuggestionRow>("dq_list_rule_suggestions");
    expect_written_as_kept<memory::LakehouseCatalogConfigRow>("list_lakehouse_catalog_configs");
    expect_written_as_kept<memory::DashboardCollectionRow>("list_dashboard_collections");
}

TEST_F(PageRecords, HandBuiltAnswersHaveTheKeptForm) {
    const Json settings = page_file("get_workspace_llm_settings");
    // The kept settings are written first, so that reading them back can be compared by value as
    // well as by form. Comparing `offline` with 1 turns it into the boolean passed as input, while
    // the answer is expected to hold the kept value itself.
    ok("upsert_workspace_llm_settings", {{"input",
                                          {{"adapterId", settings["adapterId"]},
                                           {"accuracyMode", settings["accuracyMode"]},
                                           {"offline", settings["offline"] == 1}}}});
    const Json read = ok("get_workspace_llm_settings");
    expect_same_form(read, settings, "get_workspace_llm_settings");
    // The form check ignores values, so the three settings written above are compared here.
    for (const char* key : {"adapterId", "accuracyMode", "offline"}) EXPECT_EQ(read[key], settings[key]) << key;

    const Json session = ok("create_operator_plane_session", {{"intentText", "Profile the orders data"},
                                                              {"constraintsJson", "{}"},
                                                              {"schemaSignature", ""},
                                                              {"requireApproval", true}});
    expect_same_form(session, page_file("create_operator_plane_session"), "create_operator_plane_session");

    // The proposals belong to the session created above, and the first of them is approved next,
    // so these calls have to stay in this order.
    const Json proposals = ok("refresh_operator_plane_proposals", {{"sessionId", session["sessionId"]}, {"includePhaseStubs", true}});
    ASSERT_FALSE(proposals.empty());
    const Json decided = ok("set_operator_plane_proposal_status_with_bridge",
                            {{"proposalId", proposals[0]["id"]}, {"approvalStatus", "approved"}});
    // A null runId would pass the form check below, so it is required to be a string here.
    EXPECT_TRUE(decided["runId"].is_string()) << decided.dump();
    expect_same_form(decided, page_file("set_operator_plane_proposal_status_with_bridge"),
                     "set_operator_plane_proposal_status_with_bridge");

    expect_same_form(ok("get_analytical_session"), page_file("get_analytical_session"), "get_analytical_session");
}
