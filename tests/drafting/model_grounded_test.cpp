// The semantic model of the active schema and transform proposals, through the dispatcher with a
// loopback model and the real local-files engine.
#include "common/crypto.hpp"
#include "drafting/semantic_model.hpp"
#include "drafting/transform_proposals.hpp"
#include "drafting_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace varnoth::testing {
namespace {

// Fixture for the tests that need a schema or a stored model. DraftingFixture supplies the
// knowledge base, the scripted loopback model and the dispatcher; this class adds a real engine to
// ask for a schema and a way to read back the stored row. The two TransformReplies checks at the
// end of the tests need none of it and use a plain TEST.
class ModelGroundedTest : public DraftingFixture {
protected:
    // Goes through the dispatcher command rather than setting the engine directly, so the schema
    // the model is shown is read from an actual CSV. The file stem becomes the table name, which
    // is why the tests below expect a table called orders. Call it before build_semantic_model,
    // which otherwise stops with "No engine configured".
    void connect_files(Dispatcher& d) {
        const auto folder = home_ / "data";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "orders.csv") << "id,amount\n1,2.5\n";
        call_ok(d, "configure_local_engine", {{"path", folder.string()}});
    }
    // payload, signature, updated_at of row 1, or "" when there is none.
    std::string stored_row() {
        // In SQLite a NULL operand makes the whole || result NULL, so the signature is wrapped in
        // COALESCE to keep the other two columns visible. Having updated_at in the text lets a
        // comparison notice a rewrite that stored the same payload at a later time.
        auto rows = kb().acquire()->query(
            "SELECT payload || '|' || COALESCE(schema_signature, '') || '|' || updated_at AS r FROM semantic_model");
        return rows.next() ? rows.text("r") : std::string();
    }
};

// The smallest entity the validator accepts: leaving out grain is an error in the cases below,
// while description and the candidate lists may be absent.
const char* const kEntity = R"({"name":"Order","table":"orders","grain":"one row per order"})";

// Ties three things together: the text sent to the model, the payload that is stored and returned,
// and the hash under which it can be looked up again.
TEST_F(ModelGroundedTest, SemanticModelIsStoredUnderThePrettySchemaSignature) {
    auto& d = dispatcher(true);
    // The engine check comes before the model call, so a missing engine costs no request.
    EXPECT_EQ(call_error(d, "build_semantic_model"), "No engine configured");
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 0u);

    connect_files(d);
    // The reply has prose before the fence and a description the payload has no place for. The
    // expected text below shows both gone, and the absent lists and notes filled in with [] and
    // "".
    reply("Here:\n```json\n{\"entities\":[{\"name\":\"Order\",\"table\":\"orders\",\"grain\":\"order\",\"description\":\"x\"}]}\n```");
    Json result = call_ok(d, "build_semantic_model");
    const std::string expected_payload =
        "{\n  \"entities\": [\n    {\n      \"name\": \"Order\",\n      \"table\": \"orders\",\n      \"grain\": \"order\",\n"
        "      \"candidate_measures\": [],\n      \"candidate_dimensions\": []\n    }\n  ],\n  \"relationships\": [],\n"
        "  \"notes\": \"\"\n}";
    // The result is a JSON string holding indented text, not an object, so this comparison also
    // fixes key order, indentation and the absence of a final newline.
    EXPECT_EQ(result, expected_payload);

    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const std::string user = requests[0][1]["content"];
    // rfind with position 0 is a prefix test. The prefix is 8 bytes long, seven characters and a
    // newline, and substr(8) below drops exactly that to leave the bare schema text.
    ASSERT_EQ(user.rfind("Schema:\n", 0), 0u);
    const std::string schema_text = user.substr(8);
    const Json schema = Json::parse(schema_text);
    EXPECT_EQ(schema.dump(2), schema_text);
    EXPECT_EQ(schema["engine_kind"], "local_filesystem");
    EXPECT_EQ(schema["tables"][0]["name"], "orders");

    auto conn = kb().acquire();
    // The signature is the SHA-256 of exactly the bytes shown to the model after the prefix.
    // Changing the indentation or the fields of that text changes the signature and makes rows
    // stored earlier unreachable by lookup.
    EXPECT_EQ(conn->query_text("SELECT schema_signature FROM semantic_model WHERE id = 1"), crypto::sha256_hex(schema_text));
    Json without_kind = schema;
    without_kind.erase("engine_kind");
    // Two near misses: the same schema in compact form, and the indented form without engine_kind.
    // Both hash to something else, so the lookup must give no payload string.
    for (const std::string& other : {schema.dump(), without_kind.dump(2)})
        EXPECT_FALSE(call_ok(d, "get_semantic_model_for_signature", {{"schemaSignature", crypto::sha256_hex(other)}}).is_string());
}

// Stores one good model first, then shows that each kind of refused reply produces its own error
// and leaves that row untouched.
TEST_F(ModelGroundedTest, RefusedModelsLeaveTheStoredRowAsItWas) {
    auto& d = dispatcher(true);
    connect_files(d);
    reply(std::string(R"({"entities":[)") + kEntity + "]}");
    call_ok(d, "build_semantic_model");
    const std::string before = stored_row();
    ASSERT_FALSE(before.empty());

    // The size of a payload whose notes hold `n` bytes.
    drafting::SemanticModelPayload sized;
    // This entity must match the one in with_notes field for field, because base is the size of
    // the stored form with empty notes. From there each 'n' adds exactly one byte:
    // with_notes(262145) carries 262145 - base of them and is stored as 262145 bytes. A total
    // below base would wrap the unsigned subtraction.
    sized.entities.push_back({"Order", "orders", "g", {}, {}});
    const size_t base = sized.to_json().dump(2).size();
    auto with_notes = [&](size_t total) {
        Json r = Json::parse(std::string(R"({"entities":[{"name":"Order","table":"orders","grain":"g"}]})"));
        r["notes"] = std::string(total - base, 'n');
        return r.dump();
    };
    struct Case {
        std::string reply;
        std::string error;
    };
    // Empty and absent entities share one message. Types are not coerced, so "0.8" is refused as a
    // number, and an explicit null is refused where leaving the field out is allowed, as with
    // notes. The repeated name has to be caught while reading, since an ordinary parse into a JSON
    // object would keep just one of the two. The last case is one byte over the payload limit,
    // measured on the stored form and not on the reply.
    const Case cases[] = {
        {R"({"entities": []})", "Semantic model must include at least one entity"},
        {R"({"relationships": []})", "Semantic model must include at least one entity"},
        {R"({"entities":[{"name":"a","table":"t"}]})", "Semantic model validation failed: missing field `grain`"},
        {std::string(R"({"entities":[)") + kEntity + R"(],"relationships":[{"from_entity":"a","to_entity":"b","confidence":"0.8"}]})",
         "Semantic model validation failed: invalid type: string \"0.8\", expected f64"},
        {std::string(R"({"entities":[)") + kEntity + R"(],"relationships":[{"from_entity":"a","to_entity":"b","join_keys":null,"confidence":1}]})",
         "Semantic model validation failed: invalid type: null, expected a sequence"},
        {std::string(R"({"entities":[)") + kEntity + R"(],"notes":null})", "Semantic model validation failed: invalid type: null, expected a string"},
        {R"({"entities":[{"name":"a","name":"b","table":"t","grain":"g"}]})", "Semantic model validation failed: duplicate field `name`"},
        {"no json here", "LLM response did not contain valid JSON object"},
        {with_notes(262145), "KB metadata contract violation: 'semantic_model.payload' payload is 262145 bytes (limit 262144 bytes)"},
    };
    // Each round scripts one reply for one call and compares the row at once, so a case that wrote
    // something is reported under its own trace.
    for (const auto& c : cases) {
        // Cut to 120 characters because the oversized reply would otherwise put a quarter of a
        // megabyte in the failure output.
        SCOPED_TRACE(c.reply.substr(0, 120));
        reply(c.reply);
        EXPECT_EQ(call_error(d, "build_semantic_model"), c.error);
        EXPECT_EQ(stored_row(), before);
    }
    // The limit is inclusive: 262144 bytes pass where 262145 failed above.
    reply(with_notes(262144));
    EXPECT_EQ(call_ok(d, "build_semantic_model").get<std::string>().size(), 262144u);
}

// Unlike a missing engine, a missing knowledge base is noticed only when the result is to be
// stored, so the request count is 1 and the reply is lost.
TEST_F(ModelGroundedTest, SemanticModelWithoutKnowledgeBaseFailsAfterTheCall) {
    auto& d = dispatcher(false);
    connect_files(d);
    reply(std::string(R"({"entities":[)") + kEntity + "]}");
    EXPECT_EQ(call_error(d, "build_semantic_model"), "Knowledge base not initialized");
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 1u);
}

TEST_F(ModelGroundedTest, TransformArgumentsAreCheckedBeforeAnyCall) {
    auto& d = dispatcher(true);
    // One byte over the 128 allowed for a dataset id.
    const std::string long_id(129, 'x');
    struct Case {
        Json args;
        std::string error;
    };
    // The first case is wrong in both arguments and reports the sources, which fixes the order of
    // the checks. A target of blanks counts as missing. The long id stands second in its list, so
    // checking only the first source would not be enough. Refused ids are echoed unaltered,
    // control byte included.
    const Case cases[] = {
        {{{"sourceDatasetIds", Json::array()}, {"targetDatasetId", ""}},
         "propose_transforms: at least one source_dataset_id required"},
        {{{"sourceDatasetIds", {"a"}}, {"targetDatasetId", "   "}}, "propose_transforms: target_dataset_id required"},
        {{{"sourceDatasetIds", {"a", long_id}}, {"targetDatasetId", "t"}},
         "invalid source_dataset_id `" + long_id + "`: DatasetId is 129 bytes (max 128)"},
        {{{"sourceDatasetIds", {"a"}}, {"targetDatasetId", "t\x01"}},
         "invalid target_dataset_id `t\x01`: DatasetId contains invalid characters (control chars or NUL)"},
    };
    for (const auto& c : cases) EXPECT_EQ(call_error(d, "propose_transforms", c.args), c.error);
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 0u);

    // The arguments are valid here, so the missing knowledge base is what stops the call. The
    // message starts in lower case, unlike the one build_semantic_model gives.
    auto& no_kb = dispatcher(false);
    EXPECT_EQ(call_error(no_kb, "propose_transforms", {{"sourceDatasetIds", {"a"}}, {"targetDatasetId", "t"}}),
              "knowledge base not initialized");
}

TEST_F(ModelGroundedTest, TransformPromptAndFilteredProposals) {
    auto& d = dispatcher(true);
    // Only the source is put in the catalog. The target stays unknown, so one prompt shows both
    // ways a dataset is described.
    kb().acquire()->execute("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('ds_orders', 'Orders', 'bronze', 's3://b/o')");
    // The second proposal has an empty node id and must be filtered out, leaving one.
    reply("```json\n[{\"node\":{\"id\":\"cast_ts\",\"kind\":\"sql\",\"sql\":\"SELECT 1\"},\"rationale\":\"r\",\"confidence\":\"high\"},"
          "{\"node\":{\"id\":\"\",\"kind\":\"sql\"}}]\n```");
    // The target id has a leading blank and the hint has blanks on both sides. The hint is
    // trimmed, but the id is kept as given, hence the two spaces before gold_orders in the
    // expected prompt.
    Json result = call_ok(d, "propose_transforms", {{"sourceDatasetIds", {"ds_orders"}}, {"targetDatasetId", " gold_orders"},
                                                    {"userHint", "  keep cents  "}});
    EXPECT_EQ(result, Json::parse(R"([{"node":{"id":"cast_ts","kind":"sql","sql":"SELECT 1"},"rationale":"r","confidence":"high"}])"));
    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    // Comparing with the function alone would still pass if its wording changed, so the next check
    // pins a piece of the text, including the dialect name filled into it.
    EXPECT_EQ(requests[0][0]["content"], drafting::transform_system_prompt("ANSI SQL (DuckDB)"));
    EXPECT_NE(requests[0][0]["content"].get<std::string>().find(
                  "include `sql` with a ANSI SQL (DuckDB) SELECT. Source datasets are pre-registered as views under "
                  "their dataset_id \xE2\x80\x94 reference"),
              std::string::npos);
    // No runTargetKind was given, and the prompt falls back to local_filesystem with the DuckDB
    // dialect. The whole text is compared, so a change to a label or blank line shows up here.
    EXPECT_EQ(requests[0][1]["content"],
              "User hint: keep cents\n\nRun target: local_filesystem (SQL dialect: ANSI SQL (DuckDB))\n\nTarget dataset:\n"
              "- dataset_id:  gold_orders\n  (not in catalog \xE2\x80\x94 treat dataset_id as a table reference)\n"
              "  (no semantic contract registered)\n\nSource datasets:\n- dataset_id: ds_orders\n  name: Orders\n"
              "  layer: bronze\n  sink_uri: s3://b/o\n  (no semantic contract registered)\n\n");

    // A hint of blanks drops the hint paragraph altogether, so the prompt starts with the run
    // target. The explicit target kind also switches the dialect name.
    reply("[]");
    call_ok(d, "propose_transforms", {{"sourceDatasetIds", {"ds_orders"}}, {"targetDatasetId", "t"}, {"userHint", "   "},
                                      {"runTargetKind", "gcp_bigquery"}});
    EXPECT_EQ(sent()[1][1]["content"].get<std::string>().rfind("Run target: gcp_bigquery (SQL dialect: BigQuery Standard SQL)", 0), 0u);
}

TEST(TransformReplies, CandidatesAndFiltering) {
    const std::string good = R"({"node":{"id":"a","kind":"sql"},"rationale":"why","confidence":"low"})";
    // Seven valid proposals in one array; all must survive, so the filter has no cap below that
    // number.
    std::string seven = "[";
    for (int i = 0; i < 7; ++i) seven += (i ? "," : "") + good;
    seven += "]";
    struct Case {
        std::string reply;
        size_t kept;
    };
    // A bare array is taken as it is, and otherwise the list is looked for in an object. The
    // proposals key wins over transforms even when its value is not an array, which gives 0 rather
    // than falling through. A list under an unknown name counts only when it is the object's sole
    // key. In the last case each node fails differently: empty id, no kind, numeric id, null node.
    const Case cases[] = {
        {"[]", 0},
        {"[1, 2]", 0},
        {seven, 7},
        {"{\"proposals\":[" + good + "]}", 1},
        {"{\"transforms\":[" + good + "]}", 1},
        {"{\"proposals\":{},\"transforms\":[" + good + "]}", 0},
        // A provider in JSON mode wraps the list in an object under a name of its own.
        {"{\"items\":[" + good + "]}", 1},
        {"{\"items\":[" + good + "],\"other\":1}", 0},
        {"\"text\"", 0},
        {R"([{"node":{"id":"","kind":"sql"}},{"node":{"id":"a"}},{"node":{"id":1,"kind":"sql"}},{"node":null}])", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(drafting::filter_transform_proposals(drafting::read_transform_reply(c.reply)).size(), c.kept);
    }
    // Confidence is matched by exact text, so "HIGH" and 0.9 both become "med", and a missing
    // rationale becomes "". The node itself is passed through unchanged, including keys the filter
    // does not use, such as _rationale.
    Json normalised = drafting::filter_transform_proposals(
        Json::parse(R"([{"node":{"id":"a","kind":"x","_rationale":"keep"},"confidence":"HIGH"},{"node":{"id":"b","kind":"y"},"confidence":0.9}])"));
    EXPECT_EQ(normalised, Json::parse(R"([{"node":{"id":"a","kind":"x","_rationale":"keep"},"rationale":"","confidence":"med"},)"
                                      R"({"node":{"id":"b","kind":"y"},"rationale":"","confidence":"med"}])"));
    // Text after the closing fence makes the reply unreadable. The quoted excerpt starts at [] and
    // still has the closing fence, so the opening fence was removed before parsing while the
    // closing one, not being at the end, stayed.
    try {
        drafting::read_transform_reply("```json\n[]\n```\nHope this helps!");
        ADD_FAILURE();
    } catch (const InvalidInput& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("LLM did not return JSON: ", 0), 0u) << m;
        EXPECT_NE(m.find("\nfirst 200 chars: []\n```\nHope this helps!"), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace varnoth::testing
