// The glossary and the signature-keyed documents (semantic model, insight catalog), with the
// catalog-binding merge.
#include "docs_fixture.hpp"
#include "nl2sql/schema_signature.hpp"

namespace varnoth::testing {
namespace {

using GlossaryTest = DocsTest;

// Arguments are decoded first, then the empty slot is reported, before any size test.
TEST_F(DocsTest, EveryCommandNeedsTheKnowledgeBase) {
    // Emptying the slot leaves the app running without a knowledge base, the state in which each
    // command below must report the same error.
    runtime_->app->knowledge_base->set(nullptr);
    // One input object serves several commands. Each finds its own fields and ignores the rest, so
    // decoding succeeds and cannot hide the error under test.
    const Json input = {{"key", "k"},        {"valueText", "v"},  {"adapterId", "a"}, {"accuracyMode", "m"},
                        {"artifactId", "a"}, {"title", "t"},      {"mimeType", "m"},  {"sourceUri", "s"},
                        {"bodyText", "b"}};
    // The definition and the payload are one byte over the limit on purpose: a command that
    // checked sizes before the slot would answer with a size error here. A new command in the list
    // needs its required keys added to these arguments.
    const Json args = {{"term", "t"},      {"definition", bytes(kLimit + 1)}, {"schemaSignature", "s"},
                       {"schemaJson", "{}"}, {"datasetIds", Json::array()},    {"payload", bytes(kLimit + 1)},
                       {"name", "n"},      {"id", 1},                          {"entryId", 1},
                       {"hostPattern", "h"}, {"input", input},                 {"query", "q"}};
    for (const char* name :
         {"get_knowledge", "add_knowledge", "delete_knowledge", "get_semantic_model", "get_semantic_model_for_signature",
          "get_insight_catalog", "get_app_preferences", "update_app_preferences", "list_style_profiles",
          "save_style_profile", "delete_style_profile", "set_active_style_profile", "list_workspace_preferences",
          "save_workspace_preference", "delete_workspace_preference", "set_active_workspace_preference",
          "list_workspace_mcp_allowlist", "upsert_workspace_mcp_allowlist", "delete_workspace_mcp_allowlist",
          "list_workspace_memory_facts", "upsert_workspace_memory_fact", "delete_workspace_memory_fact",
          "get_workspace_llm_settings", "upsert_workspace_llm_settings", "unstructured_ingest_text",
          "retrieve_unstructured_corpus", "list_unstructured_artifacts"})
        EXPECT_EQ(error(name, args), "Knowledge base not initialized") << name;
    // The merge stands apart from the list because it reports an empty slot with a different text.
    EXPECT_EQ(error("merge_semantic_catalog_bindings", args), "Database not initialized");
}

TEST_F(GlossaryTest, UpsertKeepsIdAndCreatedAtAndTermsCompareByteForByte) {
    EXPECT_EQ(ok("get_knowledge"), Json::array());
    EXPECT_TRUE(ok("add_knowledge", {{"term", "revenue"}, {"definition", "small"}}).is_null());
    ok("add_knowledge", {{"term", "Revenue"}, {"definition", "v1"}});
    // The leading space makes this a third term: terms are not trimmed before they are stored or
    // compared.
    ok("add_knowledge", {{"term", " Revenue"}, {"definition", "spaced"}});
    // This snapshot holds " Revenue", "Revenue" and "revenue", so "Revenue" is at index 1. The
    // empty term added later sorts first and moves it to index 2, which is why the checks below
    // compare list[2] with first[1].
    const Json first = ok("get_knowledge");
    ok("add_knowledge", {{"term", "Revenue"}, {"definition", "v2"}});
    ok("add_knowledge", {{"term", ""}, {"definition", ""}});

    const Json list = ok("get_knowledge");
    std::vector<std::string> terms;
    for (const Json& e : list) terms.push_back(e["term"]);
    // The empty text comes first, then the space (0x20), "R" (0x52) and "r" (0x72). A collation
    // that ignores case would not keep the last two apart.
    EXPECT_EQ(terms, (std::vector<std::string>{"", " Revenue", "Revenue", "revenue"}));  // byte order
    EXPECT_EQ(list[2]["definition"], "v2");
    EXPECT_EQ(list[2]["id"], first[1]["id"]);
    EXPECT_EQ(list[2]["created_at"], first[1]["created_at"]);
    std::vector<std::string> keys;
    for (const auto& [key, _] : list[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "term", "definition", "created_at"}));

    EXPECT_TRUE(ok("delete_knowledge", {{"term", "Revenue "}}).is_null());  // not stored: no change
    // The delete answers null whether or not a term matched, so the size of the list is the only
    // sign that nothing was removed.
    EXPECT_EQ(ok("get_knowledge").size(), 4u);
    ok("delete_knowledge", {{"term", " Revenue"}});
    EXPECT_EQ(ok("get_knowledge").size(), 3u);
}

TEST_F(GlossaryTest, SizeLimitsNameTheTermFirst) {
    ok("add_knowledge", {{"term", bytes(kLimit)}, {"definition", "d"}});
    // With both texts too long the term is reported. The call before it shows that a term of
    // exactly kLimit bytes is still accepted.
    EXPECT_EQ(error("add_knowledge", {{"term", bytes(kLimit + 1)}, {"definition", bytes(kLimit + 1)}}),
              size_error("knowledge.term", kLimit + 1));
    EXPECT_EQ(error("add_knowledge", {{"term", "t"}, {"definition", bytes(kLimit + 1)}}),
              size_error("knowledge.definition", kLimit + 1));
    // Only the first term is there: the refused calls stored nothing.
    EXPECT_EQ(ok("get_knowledge").size(), 1u);
    // A missing top-level argument is worded differently from a field missing inside an input
    // object, which reads "missing field".
    EXPECT_EQ(error("add_knowledge", {{"term", "t"}}),
              "invalid args `definition` for command `add_knowledge`: command add_knowledge missing required key "
              "definition");
}

// Adds direct writes to the document tables, so that tests can set up payloads and signatures
// without going through the commands.
class SignedDocumentsTest : public DocsTest {
protected:
    // The row id is fixed at 1, so each call replaces the document stored before it, whatever its
    // signature was. The table name is joined into the statement because a parameter can stand
    // only for a value; callers pass fixed names.
    void store(const std::string& table, const std::string& payload, std::optional<std::string> signature) {
        auto conn = kb_->acquire();
        conn->execute("INSERT OR REPLACE INTO " + table + " (id, payload, schema_signature) VALUES (1, ?1, ?2)",
                      {payload, signature});
    }
    Json model_for(const std::string& signature) {
        return ok("get_semantic_model_for_signature", {{"schemaSignature", signature}});
    }
    std::string merge_error(const std::string& signature, const Json& ids) {
        return error("merge_semantic_catalog_bindings", {{"schemaSignature", signature}, {"datasetIds", ids}});
    }
};

TEST_F(SignedDocumentsTest, ReadsMatchTheSignatureExactly) {
    EXPECT_TRUE(ok("get_semantic_model").is_null());
    EXPECT_TRUE(model_for("abc").is_null());
    EXPECT_TRUE(ok("get_insight_catalog", {{"schemaJson", "{}"}}).is_null());

    store("semantic_model", "not json {", std::nullopt);
    EXPECT_EQ(ok("get_semantic_model"), "not json {");  // returned as text, never parsed
    EXPECT_TRUE(model_for("").is_null());               // no signature matches none

    // The signature must match in case as well: "ABC" does not find the model stored under "abc".
    store("semantic_model", R"({"m":1})", "abc");
    EXPECT_EQ(model_for("abc"), R"({"m":1})");
    EXPECT_TRUE(model_for("ABC").is_null());

    const std::string schema = R"({"tables":[]})";
    // The catalog command is given the schema text and not a signature, so the row is stored under
    // the signature computed from that same text.
    store("insight_catalog", R"({"c":2})", schema_signature(schema));
    EXPECT_EQ(ok("get_insight_catalog", {{"schemaJson", schema}}), R"({"c":2})");
    // One more space in the schema text already gives another signature, so a caller must send the
    // text exactly as it was when the catalog was saved.
    EXPECT_TRUE(ok("get_insight_catalog", {{"schemaJson", R"({"tables": []})"}}).is_null());
}

TEST_F(SignedDocumentsTest, MergeCases) {
    // Expected is compared as text, so the order of the keys and the spacing count too.
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // payload under signature "sig"
        Json ids;
        Json replace;
        std::string expected;
    };
    // In the first case " a " is trimmed to "a", the second "a" is a repeat, and the empty text
    // and the one made of Unicode spaces are dropped, which leaves a and b. In the second case the
    // stored 7 is dropped, both stored "a" stay, and of the new ids only "b" is appended. Version
    // 1 is added only when nothing was stored: a stored null gives an object without it.
    const std::vector<Case> cases = {
        {"empty store", std::nullopt, {" a ", "b", "a", "", "\u00a0\u2003"}, nullptr,
         R"({"version":1,"catalog_dataset_ids":["a","b"]})"},
        {"appends to stored, keeps stored repeats, drops non-strings",
         R"({"version":1,"catalog_dataset_ids":["a","a",7]})", {"b", "a"}, false,
         R"({"version":1,"catalog_dataset_ids":["a","a","b"]})"},
        {"replace keeps other keys and their order", R"({"catalog_dataset_ids":["x"],"version":3,"m":{"k":[1]}})",
         Json::array(), true, R"({"catalog_dataset_ids":[],"version":3,"m":{"k":[1]}})"},
        {"stored JSON null", "null", {"d1"}, nullptr, R"({"catalog_dataset_ids":["d1"]})"},
        {"ids not an array are ignored", R"({"catalog_dataset_ids":"x","z":0})", {"d1"}, nullptr,
         R"({"catalog_dataset_ids":["d1"],"z":0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The table is cleared because a case with nothing stored skips the call to store and
            // would otherwise meet the previous case's model.
            auto conn = kb_->acquire();
            conn->execute("DELETE FROM semantic_model");
        }
        if (c.stored) store("semantic_model", *c.stored, "sig");
        // Replace is sent even when it is null, so a null must be accepted like a missing
        // argument.
        Json args = {{"schemaSignature", "sig"}, {"datasetIds", c.ids}, {"replace", c.replace}};
        EXPECT_TRUE(ok("merge_semantic_catalog_bindings", args).is_null());
        // Reading by signature also shows that the merge stored its result under "sig", which
        // matters most when there was no row before.
        EXPECT_EQ(model_for("sig"), c.expected);
    }
}

TEST_F(SignedDocumentsTest, MergeRefusesWhatItCannotKeepAndLeavesItStored) {
    // Another schema's model is never rebound to this schema.
    store("semantic_model", R"({"version":1,"tables":["x"]})", "sig_x");
    // Only a fragment of the message is compared, so the rest of its wording may change.
    EXPECT_NE(merge_error("sig_y", {"d1"}).find("another schema signature"), std::string::npos);
    // The old model is still found under its own signature, and no second one appeared under the
    // new one.
    EXPECT_EQ(model_for("sig_x"), R"({"version":1,"tables":["x"]})");
    EXPECT_TRUE(model_for("sig_y").is_null());

    // A stored text that does not parse, or is not an object, is not thrown away.
    for (const char* payload : {"{broken", "[1,2]", "\"text\""}) {
        // The first text does not parse; the other two are valid JSON but not objects, so there is
        // no place for the ids. A stored null is different: the merge cases above replace it with
        // a new object.
        SCOPED_TRACE(payload);
        store("semantic_model", payload, "sig");
        EXPECT_NE(merge_error("sig", {"d1"}).find("left unchanged"), std::string::npos);
        // The plain read returns the text without parsing it, so even the broken payload can be
        // compared.
        EXPECT_EQ(ok("get_semantic_model"), payload);
    }

    // A model without a signature is adopted by the first binding.
    store("semantic_model", R"({"version":2})", std::nullopt);
    ok("merge_semantic_catalog_bindings", {{"schemaSignature", "sig"}, {"datasetIds", {"d1"}}});
    // The stored version stays 2, and the new key goes after the existing ones.
    EXPECT_EQ(model_for("sig"), R"({"version":2,"catalog_dataset_ids":["d1"]})");

    // Too large a result: the size error, and the stored model stays.
    EXPECT_EQ(merge_error("sig", {bytes(kLimit)}).rfind("KB metadata contract violation: 'semantic_model.payload'", 0),
              0u);
    // The id by itself is exactly kLimit bytes. The keys, quotes and brackets around it take the
    // merged text over the limit, so the check has to look at the result and not at the single
    // ids.
    EXPECT_EQ(model_for("sig"), R"({"version":2,"catalog_dataset_ids":["d1"]})");

    // A number among the given ids refuses the whole call, whereas a number already in the stored
    // list is silently dropped.
    EXPECT_EQ(merge_error("sig", {"a", 5}),
              "invalid args `datasetIds` for command `merge_semantic_catalog_bindings`: invalid type: integer `5`, "
              "expected a string");
}

}  // namespace
}  // namespace varnoth::testing
