// Upserts, the bundle read, the metric lookup and the deletes, as the page calls them.
#include "memory/semantic_layer_store.hpp"
#include "workspace_docs/docs_fixture.hpp"

namespace varnoth::testing {
namespace {

using SemanticTest = DocsTest;

// Builds arguments in the camelCase the commands take; rows come back in snake_case, so entityId
// is read as entity_id. The default table lets tests that only care about id, signature and name
// leave it out.
Json entity(const std::string& id, const std::string& sig, const std::string& name, const std::string& table = "t") {
    return {{"entityId", id}, {"schemaSignature", sig}, {"name", name}, {"tableBinding", table}};
}
// Leaves out grain, dialect, entityId and description, so an upsert with this object alone stores
// null for them. The update test depends on that.
Json metric(const std::string& id, const std::string& sig, const std::string& name, const std::string& sql = "sum(x)") {
    return {{"metricId", id}, {"schemaSignature", sig}, {"name", name}, {"expressionSql", sql}};
}
// The signature is fixed to "s", and cardinality is left out so that the command has to substitute
// its default.
Json join(const std::string& id, const std::string& lt, const std::string& lk, const std::string& rt,
          const std::string& rk) {
    return {{"joinId", id}, {"schemaSignature", "s"}, {"leftTable", lt}, {"leftKey", lk}, {"rightTable", rt},
            {"rightKey", rk}};
}

// The base object with the extra keys set.
Json with(Json base, const Json& extra) {
    // Keys in extra replace those of the same name in base. The base is taken by value, so a
    // caller can derive several variants from one object without changing it.
    base.update(extra);
    return base;
}

// Collects one string column in list order, so comparing the result with a vector checks the sort
// order as well as the contents.
std::vector<std::string> names(const Json& list, const char* key = "name") {
    std::vector<std::string> out;
    for (const Json& row : list) out.push_back(row[key]);
    return out;
}

// One argument object serves the whole loop. It carries the keys of the different commands plus
// two oversized texts, so a command that checked sizes first would answer with a size error and
// fail here.
TEST_F(SemanticTest, EveryCommandNeedsTheKnowledgeBaseBeforeTheSizeRule) {
    runtime_->app->knowledge_base->set(nullptr);
    Json args = entity("e", "s", "n");
    // The merges overwrite shared keys, which is harmless: signature and name keep the values "s"
    // and "n". The oversized expressionSql is the text the metric command would refuse.
    args.update(metric("m", "s", "n", bytes(kLimit + 1)));
    args.update(join("j", "a", "b", "c", "d"));
    args.update({{"synonymId", "y"}, {"term", "t"}, {"canonical", "c"}, {"bindingId", "b"}, {"tableName", "t"},
                 {"columnName", "c"}, {"policyTag", "p"}, {"outputDir", "out"}, {"description", bytes(kLimit + 1)}});
    // The export command is in the list too, so it must report the absent knowledge base like the
    // list, upsert and delete commands.
    for (const char* name :
         {"list_semantic_layer", "upsert_semantic_entity", "upsert_semantic_metric", "upsert_semantic_join",
          "upsert_semantic_synonym", "upsert_semantic_policy_binding", "delete_semantic_entity",
          "delete_semantic_metric", "delete_semantic_join", "delete_semantic_synonym",
          "delete_semantic_policy_binding", "run_legacy_semantic_export"})
        EXPECT_EQ(error(name, args), "Knowledge base not initialized") << name;
    // The check touches no state.
    EXPECT_EQ(ok("validate_semantic_layer_bundle_v2", {{"bundleJson", "{\"version\":2,\"metrics\":[]}"}})["ok"], true);
}

// Rows are sorted by their text, not by insertion order, and the signature is matched exactly.
TEST_F(SemanticTest, BundleListsEachTableInByteOrderForTheExactSignature) {
    // An unknown signature is no error: it is echoed back with its case kept, next to five empty
    // lists. Comparing the dumped text also pins the order of the keys.
    const Json empty = ok("list_semantic_layer", {{"schemaSignature", "Sig"}});
    EXPECT_EQ(empty.dump(), R"({"schema_signature":"Sig","entities":[],"metrics":[],"joins":[],"synonyms":[],)"
                            R"("policy_bindings":[]})");

    ok("upsert_semantic_entity", entity("e1", "s", "alpha"));
    // Stored after "alpha" but listed before it, because the byte of "Z" (0x5A) is lower than that
    // of "a" (0x61). A sort that ignored case would put it last.
    ok("upsert_semantic_entity", entity("e2", "s", "Zeta"));
    ok("upsert_semantic_entity", entity("e3", "other", "beta"));
    ok("upsert_semantic_join", join("j1", "orders", "a", "customers", "id"));
    // Same two tables as j1 but other key columns, so both rows may exist: the columns are part of
    // what makes a join unique.
    ok("upsert_semantic_join", join("j2", "orders", "b", "customers", "id2"));
    ok("upsert_semantic_join", join("j3", "customers", "id", "orders", "a"));  // swapped sides: another key

    const Json bundle = ok("list_semantic_layer", {{"schemaSignature", "s"}});
    EXPECT_EQ(names(bundle["entities"]), (std::vector<std::string>{"Zeta", "alpha"}));
    EXPECT_EQ(names(bundle["joins"], "left_table"), (std::vector<std::string>{"customers", "orders", "orders"}));
    // The timestamps are copied from the answer because they can't be known beforehand. The rest
    // is exact: values that were not given appear as null instead of being dropped.
    EXPECT_EQ(bundle["entities"][0].dump(),
              Json({{"entity_id", "e2"}, {"schema_signature", "s"}, {"name", "Zeta"}, {"table_binding", "t"},
                    {"grain", nullptr}, {"description", nullptr}, {"created_at", bundle["entities"][0]["created_at"]},
                    {"updated_at", bundle["entities"][0]["updated_at"]}})
                  .dump());
    // Index 0 is j3, the row whose left table is "customers". No cardinality was sent, so this is
    // the default.
    EXPECT_EQ(bundle["joins"][0]["cardinality"], "many_to_one");
    EXPECT_EQ(ok("list_semantic_layer", {{"schemaSignature", "S"}})["entities"], Json::array());
}

// An upsert updates only on a matching id. A clash on the natural key (signature and name, or
// signature, term and scope) under another id is an error, not an overwrite.
TEST_F(SemanticTest, DuplicateNaturalKeyFailsWithCode2067AndWritesNothing) {
    const std::string metric_key =
        "error returned from database: (code: 2067) UNIQUE constraint failed: semantic_metric.schema_signature, "
        "semantic_metric.name";
    // The SQL differs from the helper's default "sum(x)", so the check further down can tell
    // whether the refused m2 replaced this row.
    ok("upsert_semantic_metric", metric("m1", "s", "Revenue", "sum(a)"));
    EXPECT_EQ(error("upsert_semantic_metric", metric("m2", "s", "Revenue")), metric_key);
    ok("upsert_semantic_metric", metric("m2", "other", "Revenue"));  // same name, other signature

    // Renaming through the id onto another entity's name keeps every old value.
    ok("upsert_semantic_entity", entity("e1", "s", "orders", "sales.orders"));
    ok("upsert_semantic_entity", entity("e2", "s", "customers", "sales.customers"));
    // Name and table change together. If the refused update were applied in part, "changed" would
    // show up in table_binding.
    Json rename = entity("e2", "s", "orders", "changed");
    EXPECT_EQ(error("upsert_semantic_entity", rename),
              "error returned from database: (code: 2067) UNIQUE constraint failed: semantic_entity.schema_signature, "
              "semantic_entity.name");
    const Json bundle = ok("list_semantic_layer", {{"schemaSignature", "s"}});
    EXPECT_EQ(names(bundle["entities"]), (std::vector<std::string>{"customers", "orders"}));
    EXPECT_EQ(bundle["entities"][0]["table_binding"], "sales.customers");
    // One metric is left under "s", still with the SQL of m1; the accepted m2 lives under "other".
    EXPECT_EQ(names(bundle["metrics"], "expression_sql"), std::vector<std::string>{"sum(a)"});

    // NULL scopes never collide; equal non-null scopes do.
    const Json syn = {{"synonymId", "y1"}, {"schemaSignature", "s"}, {"term", "rev"}, {"canonical", "Revenue"}};
    // No scope is given, so it is stored as NULL. SQLite treats NULLs in a UNIQUE constraint as
    // distinct, which is why y2 below is accepted with the same term.
    ok("upsert_semantic_synonym", syn);
    ok("upsert_semantic_synonym", with(syn, {{"synonymId", "y2"}}));
    ok("upsert_semantic_synonym", with(syn, {{"synonymId", "y3"}, {"scope", "sales"}}));
    EXPECT_EQ(error("upsert_semantic_synonym", with(syn, {{"synonymId", "y4"}, {"scope", "sales"}})),
              "error returned from database: (code: 2067) UNIQUE constraint failed: semantic_synonym.schema_signature, "
              "semantic_synonym.term, semantic_synonym.scope");
    // y1 and y2 without a scope and y3 with "sales" make three; y4 was refused.
    EXPECT_EQ(ok("list_semantic_layer", {{"schemaSignature", "s"}})["synonyms"].size(), 3u);
}

// An upsert on a known id replaces the whole row except created_at. It does not merge with the old
// values.
TEST_F(SemanticTest, UpdateMovesBetweenSignaturesKeepsCreatedAtAndClearsLeftOutValues) {
    Json full = metric("m", "old", "Revenue");
    full.update({{"grain", "day"}, {"dialect", "duckdb"}, {"entityId", "e"}, {"description", "d"}});
    const Json first = ok("upsert_semantic_metric", full);
    // Sets the creation time far back. Two upserts in quick succession could otherwise carry equal
    // times, and the checks below could not tell a kept created_at from a fresh one.
    kb_->acquire()->execute("UPDATE semantic_metric SET created_at = '2000-01-01 00:00:00'");

    // Same id, new signature, and none of the four optional values set above.
    const Json moved = ok("upsert_semantic_metric", metric("m", "new", "Revenue"));
    EXPECT_EQ(moved["created_at"], "2000-01-01 00:00:00");
    EXPECT_NE(moved["updated_at"], "2000-01-01 00:00:00");
    for (const char* key : {"grain", "dialect", "entity_id", "description"}) EXPECT_TRUE(moved[key].is_null()) << key;
    // The row was moved, not copied: the old signature lists nothing and the new one lists it
    // once.
    EXPECT_EQ(ok("list_semantic_layer", {{"schemaSignature", "old"}})["metrics"], Json::array());
    EXPECT_EQ(ok("list_semantic_layer", {{"schemaSignature", "new"}})["metrics"].size(), 1u);

    // Defaults are substituted again on every update.
    Json j = join("j", "a", "k", "b", "k");
    // Stores a value other than the default first, so the next call shows that leaving cardinality
    // out resets it to many_to_one instead of keeping one_to_one.
    ok("upsert_semantic_join", with(j, {{"cardinality", "one_to_one"}}));
    EXPECT_EQ(ok("upsert_semantic_join", j)["cardinality"], "many_to_one");
    // Empty strings are accepted here, even as the id, and an explicit null note is accepted too.
    // Only treatment is left out, and it becomes "mask".
    const Json binding = ok("upsert_semantic_policy_binding", {{"bindingId", ""},
                                                                {"schemaSignature", ""},
                                                                {"tableName", ""},
                                                                {"columnName", ""},
                                                                {"policyTag", ""},
                                                                {"note", nullptr}});
    EXPECT_EQ(binding["treatment"], "mask");
    EXPECT_EQ(binding["binding_id"], "");
}

// The limit itself is still allowed; one byte more is refused. The multi-byte case would pass if
// characters were counted instead of bytes.
TEST_F(SemanticTest, SizeRuleCountsBytesOnEntityDescriptionAndMetricSqlOnly) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    std::string multibyte;
    while (multibyte.size() < kLimit) multibyte += euro;  // 262,146 bytes, 87,382 characters
    // stored tells whether both upserts should accept the text.
    struct Case {
        const char* label;
        std::string text;
        bool stored;
    } cases[] = {{"exactly the limit", bytes(kLimit), true},
                 {"one byte over", bytes(kLimit + 1), false},
                 {"multi-byte over in bytes, under in characters", multibyte, false}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own id and name, so a refusal can only come from the size and not
        // from a duplicate key.
        const std::string id = std::to_string(n++);
        Json m = metric(id, "s", "m" + id, c.text), e = entity(id, "s", "e" + id);
        // The same text is tested in two places: as the SQL of the metric and as the description
        // of the entity.
        e["description"] = c.text;
        if (c.stored) {
            // The length read back equals the length sent, so a text at the limit is stored whole
            // and not cut.
            EXPECT_EQ(ok("upsert_semantic_metric", m)["expression_sql"].get<std::string>().size(), c.text.size());
            ok("upsert_semantic_entity", e);
        } else {
            // The message names table and column and gives the size in bytes, also for the
            // multi-byte text.
            EXPECT_EQ(error("upsert_semantic_metric", m), size_error("semantic_metric.expression_sql", c.text.size()))
                << c.label;
            EXPECT_EQ(error("upsert_semantic_entity", e), size_error("semantic_entity.description", c.text.size()))
                << c.label;
        }
    }
    // Of the three metrics only the first was stored, so the refused ones left no row behind.
    EXPECT_EQ(ok("list_semantic_layer", {{"schemaSignature", "s"}})["metrics"].size(), 1u);
    // Descriptions of metrics and joins have no limit.
    ok("upsert_semantic_metric", with(metric("big", "s", "big"), {{"description", bytes(1 << 20)}}));
    ok("upsert_semantic_join", with(join("big", "a", "b", "c", "d"), {{"description", bytes(1 << 20)}}));
}

// A delete answers with the number of rows removed, so an unknown id gives 0 and not an error.
// Nothing cascades.
TEST_F(SemanticTest, DeletesAnswerRowCountsAndLeaveDependentsAlone) {
    ok("upsert_semantic_entity", entity("E1", "s", "orders"));
    // Points at entity E1. The metric must still be listed after that entity is gone.
    ok("upsert_semantic_metric", with(metric("m", "s", "Revenue"), {{"entityId", "E1"}}));
    EXPECT_EQ(ok("delete_semantic_entity", {{"entityId", "e1"}}), 0);  // ids compare exactly
    EXPECT_EQ(ok("delete_semantic_entity", {{"entityId", "E1"}}), 1);
    EXPECT_EQ(ok("delete_semantic_entity", {{"entityId", "E1"}}), 0);
    EXPECT_EQ(ok("list_semantic_layer", {{"schemaSignature", "s"}})["metrics"].size(), 1u);

    ok("upsert_semantic_join", join("j", "a", "b", "c", "d"));
    ok("upsert_semantic_synonym", {{"synonymId", "y"}, {"schemaSignature", "s"}, {"term", "t"}, {"canonical", "c"}});
    ok("upsert_semantic_policy_binding", {{"bindingId", "b"}, {"schemaSignature", "s"}, {"tableName", "t"},
                                          {"columnName", "c"}, {"policyTag", "pii"}});
    // Each command runs twice on the same id: the first call removes one row, the second finds
    // none.
    for (auto [command, key, id] : {std::tuple{"delete_semantic_metric", "metricId", "m"},
                                    std::tuple{"delete_semantic_join", "joinId", "j"},
                                    std::tuple{"delete_semantic_synonym", "synonymId", "y"},
                                    std::tuple{"delete_semantic_policy_binding", "bindingId", "b"}}) {
        EXPECT_EQ(ok(command, {{key, id}}), 1) << command;
        EXPECT_EQ(ok(command, {{key, id}}), 0) << command;
    }
    // The entity went first and the loop removed the other four kinds, so the five lists are empty
    // again.
    const Json bundle = ok("list_semantic_layer", {{"schemaSignature", "s"}});
    for (const char* list : {"entities", "metrics", "joins", "synonyms", "policy_bindings"})
        EXPECT_EQ(bundle[list], Json::array()) << list;
}

// Names match without regard to the case of ASCII letters; other bytes and the signature must be
// equal.
TEST_F(SemanticTest, MetricLookupFoldsAsciiCaseOnlyWithinOneSignature) {
    ok("upsert_semantic_metric", metric("m1", "s", "Revenue"));
    ok("upsert_semantic_metric", metric("m2", "s", "\xC3\x9Cmsatz"));  // Ümsatz
    ok("upsert_semantic_metric", metric("m3", "other", "Margin"));
    // In the third case the two bytes of the first letter are identical and only "MSATZ" needs
    // folding, so it matches m2. In the fourth the second byte is BC instead of 9C, so nothing is
    // found. "Margin" exists, but under another signature.
    struct Case {
        const char* name;
        const char* signature;
        const char* found;  // metric id, or null
    } cases[] = {{"REVENUE", "s", "m1"},
                 {"revenue", "s", "m1"},
                 {"\xC3\x9CMSATZ", "s", "m2"},
                 {"\xC3\xBCmsatz", "s", nullptr},  // ü vs Ü: not an ASCII letter
                 {"Margin", "s", nullptr},
                 {"Revenue", "S", nullptr}};
    for (const Case& c : cases) {
        // Calls the store directly instead of going through a command. The signature comes before
        // the name; both are strings, so swapping them would still compile.
        auto row = memory::get_semantic_metric_by_name(*kb_, c.signature, c.name);
        if (c.found) {
            // ASSERT rather than EXPECT, because the next line dereferences the row and must not
            // be reached when it is empty.
            ASSERT_TRUE(row) << c.name;
            EXPECT_EQ(row->metric_id, c.found) << c.name;
        } else {
            EXPECT_FALSE(row) << c.name;
        }
    }
}

}  // namespace
}  // namespace varnoth::testing
