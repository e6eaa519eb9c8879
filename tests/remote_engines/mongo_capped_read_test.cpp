// MongoDB reads under the result caps: the rows kept and the reason are those the caps' rule gives
// on the documents kept, found document by document; against the wire fake the find stops at the
// cut, its cursor killed, after batches sized to what the byte cap leaves.
#include "bson_from_json.hpp"
#include "fakes/mongo_wire_fake.hpp"
#include "query_engine/mongodb/capped_documents.hpp"
#include "query_engine/mongodb/documents.hpp"
#include "query_engine/mongodb/mongo_engine.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

using mongo::BsonDoc;


uint64_t rows_bytes(const QueryResult& result) {
    uint64_t total = 0;
    std::string text;
    for (const Row& row : result.rows) {
        text.clear();
        write_row_json(text, row);
        total += text.size();
    }
    return total;
}

// The caps' rule on documents read in order: the first document whose answer (the documents kept
// with it, built as a whole) passes a cap ends the read.
Capped<QueryResult> reference_cut(const mongo_sql::ParsedSelect& select, const std::vector<std::string>& jsons,
                                  const ResultCaps& caps) {
    std::vector<BsonDoc> kept;
    for (const auto& json : jsons) {
        if (kept.size() == caps.row_cap)
            return {mongo::build_result(select, kept), true,
                    "Result truncated to " + std::to_string(kept.size()) + " rows (cap " + std::to_string(caps.row_cap) +
                        " rows)."};
        kept.push_back(testing::bson_from_json(json));
        if (rows_bytes(mongo::build_result(select, kept)) > caps.byte_cap) {
            kept.pop_back();
            QueryResult result = mongo::build_result(select, kept);
            const std::string total = std::to_string(rows_bytes(result));
            return {std::move(result), true,
                    "Result truncated at " + total + " bytes (cap " + std::to_string(caps.byte_cap) + " bytes)."};
        }
    }
    return {mongo::build_result(select, kept), false, std::nullopt};
}

TEST(MongoCappedDocuments, KeepWhatTheCapsRuleKeepsDocumentByDocument) {
    const std::vector<std::string> mixed = {
        R"({"_id": {"$oid": "65a000000000000000000001"}})",  // rows show their _id while no field is kept
        R"({"_id": {"$oid": "65a000000000000000000002"}})",
        R"({"_id": 3, "b": 1})",                              // ... then nulls, shorter than the ids
        R"({"_id": 4, "a": "x", "b": 2, "a": "repeated"})",  // a repeated name: the first one counts
        R"({"c": [1, 2, {"d": null}]})",
        R"({"_id": 6})",
        R"({"b": "a longer text than the others", "e": true})",
        R"({"a": 1.5})",
    };
    struct Case {
        const char* sql;
        ResultCaps caps;
    };
    std::vector<Case> cases;
    for (const char* sql : {"SELECT * FROM t", "SELECT b, a AS first, missing FROM t"})
        for (uint64_t rows : {1, 3, 8, 100})
            for (uint64_t bytes : {0, 20, 60, 75, 76, 90, 120, 1000}) cases.push_back({sql, {rows, bytes}});
    for (const Case& c : cases) {
        const mongo_sql::ParsedSelect select = mongo_sql::parse_select(c.sql);
        const Capped<QueryResult> expected = reference_cut(select, mixed, c.caps);
        const std::string label = std::string(c.sql) + " within " + std::to_string(c.caps.row_cap) + " rows, " +
                                  std::to_string(c.caps.byte_cap) + " bytes";
        mongo::CappedDocuments<QueryResult> rows(select, c.caps);
        mongo::CappedDocuments<ResultText> texts(select, c.caps);
        for (const auto& json : mixed) {
            const BsonDoc d = testing::bson_from_json(json);
            const bool more = rows.take(d.get());
            EXPECT_EQ(texts.take(d.get()), more) << label;
            if (!more) break;
        }
        const Capped<QueryResult> got = rows.finish();
        EXPECT_EQ(compact_json(got.result), compact_json(expected.result)) << label;
        EXPECT_EQ(got.truncated, expected.truncated) << label;
        EXPECT_EQ(got.truncation_reason, expected.truncation_reason) << label;
        const Capped<ResultText> text = texts.finish();
        EXPECT_EQ(compact_json(text.result.to_json()), compact_json(expected.result)) << label;
        EXPECT_EQ(text.truncation_reason, expected.truncation_reason) << label;
    }
}

class MongoCappedReads : public ::testing::Test {
protected:
    void SetUp() override {
        fake.set_batch_cap(1000);
        for (int i = 0; i < kDocuments; ++i)
            fake.insert("shop", "events",
                        R"({"_id": )" + std::to_string(i) + R"(, "kind": "click", "n": )" + std::to_string(i) +
                            R"(, "note": ")" + std::string(150, 'x') + R"("})");
    }
    static constexpr int kDocuments = 3000;
    fakes::MongoWireFake fake;
};

TEST_F(MongoCappedReads, TheFindStopsAtTheByteCutWithBatchesTheCapHasRoomFor) {
    MongoEngine engine(fake.uri(), "shop");
    const std::string sql = "SELECT * FROM events LIMIT 10000";
    const ResultCaps caps{10000, 64 << 10};
    const Capped<QueryResult> capped = engine.execute_query_capped(sql, caps);
    const size_t sent = fake.documents_sent();
    EXPECT_TRUE(capped.truncated);
    ASSERT_TRUE(capped.truncation_reason);
    EXPECT_TRUE(capped.truncation_reason->starts_with("Result truncated at ")) << *capped.truncation_reason;
    EXPECT_GT(capped.result.row_count, 100u);

    // The same rows and reason as the caps give the whole answer.
    const Capped<QueryResult> whole = apply_result_caps(engine.execute_query(sql), caps);
    EXPECT_EQ(compact_json(capped.result), compact_json(whole.result));
    EXPECT_EQ(capped.truncation_reason, whole.truncation_reason);
    const Capped<ResultText> text = engine.execute_query_text_capped(sql, caps);
    EXPECT_EQ(compact_json(text.result.to_json()), compact_json(whole.result));
    EXPECT_EQ(text.truncation_reason, whole.truncation_reason);

    // Read were the kept rows and little more (a whole read hands out all 3000), and the cursor
    // left open at the cut was killed; each batch asked for about what the cap still had room for.
    EXPECT_LT(sent, capped.result.row_count + 120) << sent;
    EXPECT_GE(fake.kills(), 1);
    for (const int64_t asked : fake.get_more_batch_sizes()) EXPECT_LE(asked, 500);
}

TEST_F(MongoCappedReads, TheFindAsksForOneDocumentPastTheRowCapAndNoneWhenLimited) {
    MongoEngine engine(fake.uri(), "shop");
    const Capped<QueryResult> capped = engine.execute_query_capped("SELECT n FROM events LIMIT 10000", {50, 1 << 20});
    EXPECT_EQ(capped.result.row_count, 50u);
    EXPECT_EQ(capped.truncation_reason, "Result truncated to 50 rows (cap 50 rows).");
    EXPECT_EQ(nlohmann::json::parse(fake.finds().back())["limit"].dump(), R"({"$numberLong":"51"})");
    EXPECT_EQ(fake.documents_sent(), 51u);

    // A read of the first rows asks for no more.
    EXPECT_EQ(engine.execute_query_limited("SELECT n FROM events LIMIT 10000", 7).row_count, 7u);
    EXPECT_EQ(nlohmann::json::parse(fake.finds().back())["limit"].dump(), R"({"$numberLong":"7"})");
    EXPECT_EQ(fake.documents_sent(), 58u);

    // Within the caps nothing is cut.
    const Capped<QueryResult> all = engine.execute_query_capped("SELECT n FROM events LIMIT 20", {50, 1 << 20});
    EXPECT_EQ(all.result.row_count, 20u);
    EXPECT_FALSE(all.truncated);
    EXPECT_FALSE(all.truncation_reason);
}

}  // namespace
}  // namespace varnoth
