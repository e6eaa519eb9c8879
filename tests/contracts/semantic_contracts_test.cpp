// Semantic contracts through the dispatcher: store and version rule, list, export, diff, bump,
// consumption gate and rule bindings.
#include "workspace_docs/docs_fixture.hpp"

namespace varnoth::testing {
namespace {

using ContractsTest = DocsTest;

// The dataset travels inside the document, as the one entry of the customProperties array, so a
// test that erases that array also takes the dataset away. The extra pair of braces makes it an
// array, which lets ConsumptionGate push a second entry. Contracts built with the default "D"
// compete under the version rule.
Json contract(const std::string& id, const std::string& version, const std::string& dataset = "D",
              const std::string& status = "draft") {
    return {{"apiVersion", "v3.0.0"},
            {"kind", "DataContract"},
            {"id", id},
            {"name", "Orders " + id},
            {"version", version},
            {"status", status},
            {"customProperties", {{{"property", "varnoth_dataset_uri"}, {"value", dataset}}}}};
}

// The document is sent as a string under odcsJson, not as a nested object. `extra` is taken by
// value and holds the arguments beside the document, such as datasetId or requireVarnothExt.
Json upsert(const Json& doc, Json extra = Json::object()) {
    extra["odcsJson"] = doc.dump();
    return extra;
}

// An optional field leaves the "required" key out instead of writing it as false.
Json property(const char* name, const char* type, bool required = false) {
    Json p = {{"name", name}, {"logicalType", type}};
    if (required) p["required"] = true;
    return p;
}

// One argument object serves all the commands: it carries the keys they read, so decoding succeeds
// and the absent knowledge base is the first thing to fail. The kind has to be a valid one here,
// because a wrong kind is reported earlier, as the capitalised "Major" shows further down.
TEST_F(ContractsTest, EveryCommandNeedsTheKnowledgeBase) {
    runtime_->app->knowledge_base->set(nullptr);
    const Json args = {{"odcsJson", contract("c", "1.0.0").dump()}, {"id", "c"}, {"aId", "a"}, {"bId", "b"},
                       {"kind", "major"}, {"contractId", "c"}, {"ruleId", "r"}, {"datasetId", "d"},
                       {"name", "n"}, {"schemaJson", "{}"}};
    for (const char* name :
         {"semantic_contract_upsert", "semantic_contract_list", "semantic_contract_get", "semantic_contract_delete",
          "semantic_contract_export_odcs", "semantic_contract_diff", "semantic_contract_bump_version",
          "semantic_contract_evaluate_consumption", "semantic_contract_bind_rule", "semantic_contract_unbind_rule",
          "semantic_contract_list_bindings", "semantic_contract_get_binding_for_rule", "upsert_data_contract",
          "get_data_contract", "list_data_contracts", "delete_data_contract", "validate_data_contract"})
        EXPECT_EQ(error(name, args), "Knowledge base not initialized") << name;
    // The kind, an upsert's document and its dataset are checked before the knowledge base.
    EXPECT_EQ(error("semantic_contract_bump_version", {{"id", "none"}, {"kind", "Major"}}), "unknown bump kind: Major");
    // The knowledge base is still null here, so getting the validation text proves that the
    // document was checked first.
    Json unversioned = contract("c", "1.0.0");
    unversioned.erase("version");
    EXPECT_TRUE(error("semantic_contract_upsert", upsert(unversioned)).starts_with("ODCS validation failed: "));
    EXPECT_EQ(error("semantic_contract_upsert", upsert(contract("c", "1.0.0"), {{"datasetId", std::string(200, 'x')}})),
              "DatasetId is 200 bytes (max 128)");
}

// A field's type written another way is no change; a narrower or another type is a breaking one.
TEST_F(ContractsTest, ADiffReadsTypesNotTheirSpelling) {
    struct Case {
        const char* before;
        const char* after;
        bool changed;
    } cases[] = {{"integer", "INTEGER", false}, {"string", "varchar", false}, {"bool", "boolean", false},
                 {"bigint", "integer", true},   {"double", "float", true},    {"integer", "string", true}};
    // Both contracts have the same version and status, so has_breaking can only come from the type
    // of x. They sit in separate datasets, DA and DB, because two contracts at 1.0.0 in one
    // dataset would be refused. Deleting both at the end lets the next case start again with the
    // same ids.
    for (const Case& c : cases) {
        Json a = contract("A", "1.0.0", "DA"), b = contract("B", "1.0.0", "DB");
        a["schema"] = {{{"name", "t"}, {"properties", {property("x", c.before)}}}};
        b["schema"] = {{{"name", "t"}, {"properties", {property("x", c.after)}}}};
        ok("semantic_contract_upsert", upsert(a));
        ok("semantic_contract_upsert", upsert(b));
        const Json diff = ok("semantic_contract_diff", {{"aId", "A"}, {"bId", "B"}});
        EXPECT_EQ(diff["has_breaking"], c.changed) << c.before << " -> " << c.after << ": " << diff;
        ok("semantic_contract_delete", {{"id", "A"}});
        ok("semantic_contract_delete", {{"id", "B"}});
    }
}

// The steps build on each other: A and B stay stored from the listing through the diff and the
// bumps, and A is deleted only at the end. Moving a step changes the counts and versions expected
// after it.
TEST_F(ContractsTest, UpsertListGetExportDiffBumpAndDelete) {
    Json a = contract("A", "1.0.0");
    a["schema"] = {{{"name", "orders"}, {"properties", {property("id", "integer", true), property("total", "decimal")}}}};
    // substr(1) drops the opening brace of the dump and the prefix supplies a new one, followed by
    // a line break, indentation and an extra key. Parsing and writing the document again would
    // lose that spacing, so the later comparisons with a_text catch any rewriting.
    const std::string a_text = "{\n  \"spaced\": true, " + a.dump().substr(1);  // stored as sent
    const Json stored = ok("semantic_contract_upsert", {{"odcsJson", a_text}, {"createdBy", "ann"}});
    EXPECT_EQ(stored["dataset_id"], "D");
    EXPECT_EQ(stored["created_by"], "ann");
    EXPECT_EQ(stored["created_at"], stored["updated_at"]);
    // The keys are collected in the order they are answered, so a reordered row fails as well as a
    // missing or additional key.
    std::vector<std::string> keys;
    for (auto& [k, _] : stored.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "dataset_id", "version", "status", "name", "odcs_json",
                                              "created_by", "created_at", "updated_at"}));

    // B can join A in dataset D because 1.1.0 is above 1.0.0. Against A it changes the version,
    // the status and the type of total, and adds note, while id stays equal and must produce no
    // entry in the diff.
    Json b = contract("B", "1.1.0", "D", "active");
    b["schema"] = {{{"name", "orders"},
                    {"properties", {property("id", "integer", true), property("total", "string"), property("note", "")}}}};
    ok("semantic_contract_upsert", upsert(b));

    EXPECT_EQ(ok("semantic_contract_list").size(), 2u);
    // A limit of 0 means neither no rows nor all rows: D holds two contracts and one comes back,
    // so zero acts as one.
    EXPECT_EQ(ok("semantic_contract_list", {{"datasetId", "D"}, {"limit", 0}}).size(), 1u);
    // Dataset names are matched by case, and a dataset without contracts gives an empty array
    // instead of an error.
    EXPECT_EQ(ok("semantic_contract_list", {{"datasetId", "d"}}), Json::array());
    EXPECT_EQ(ok("semantic_contract_get", {{"id", "A"}})["odcs_json"], a_text);
    // An unknown id is a null answer for get but an error for export.
    EXPECT_TRUE(ok("semantic_contract_get", {{"id", "none"}}).is_null());
    EXPECT_EQ(ok("semantic_contract_export_odcs", {{"id", "A"}}), a_text);
    EXPECT_EQ(error("semantic_contract_export_odcs", {{"id", "none"}}), "contract none not found");

    // Comparing the dumped text also fixes the order of the entries: version and status come
    // first, then the fields by their path. One breaking entry, here decimal -> string, is enough
    // to set has_breaking although the other three are compatible.
    EXPECT_EQ(ok("semantic_contract_diff", {{"aId", "A"}, {"bId", "B"}}).dump(),
              Json({{"a_version", "1.0.0"},
                    {"b_version", "1.1.0"},
                    {"entries",
                     {{{"path", "version"}, {"kind", "version_changed"}, {"severity", "compatible"}, {"detail", "1.0.0 -> 1.1.0"}},
                      {{"path", "status"}, {"kind", "status_changed"}, {"severity", "compatible"}, {"detail", "draft -> active"}},
                      {{"path", "orders.total"}, {"kind", "type_changed"}, {"severity", "breaking"}, {"detail", "decimal -> string"}},
                      {{"path", "orders.note"}, {"kind", "field_added"}, {"severity", "compatible"}, {"detail", nullptr}}}},
                    {"has_breaking", true}})
                  .dump());
    EXPECT_EQ(ok("semantic_contract_diff", {{"aId", "B"}, {"bId", "B"}})["entries"], Json::array());
    EXPECT_EQ(error("semantic_contract_diff", {{"aId", "A"}, {"bId", "none"}}), "contract none not found");

    // A bump answers the next version and stores nothing. All three start from 1.0.0, so minor
    // still gives 1.1.0 after major has answered 2.0.0, and raising a part sets the parts after it
    // to zero.
    for (auto [kind, next] : {std::pair{"major", "2.0.0"}, {"minor", "1.1.0"}, {"patch", "1.0.1"}})
        EXPECT_EQ(ok("semantic_contract_bump_version", {{"id", "A"}, {"kind", kind}}), next) << kind;
    // Stored again with a raised version, the row keeps 1.0.0; the bump counts from 1.1.0.
    ok("semantic_contract_upsert", upsert(contract("A", "1.1.0")));
    EXPECT_EQ(ok("semantic_contract_get", {{"id", "A"}})["version"], "1.0.0");
    EXPECT_EQ(ok("semantic_contract_bump_version", {{"id", "A"}, {"kind", "patch"}}), "1.1.1");

    // The row is inserted directly to get a major number of 4294967295, the largest unsigned
    // 32-bit value. Raising it must be refused, not wrapped round to 0, while a minor bump leaves
    // it alone and still works.
    kb_->acquire()->execute("INSERT INTO semantic_contracts (id, dataset_id, version, name, odcs_json) "
                            "VALUES ('top', 'T', '4294967295.1.0', 't', '{}')");
    EXPECT_EQ(error("semantic_contract_bump_version", {{"id", "top"}, {"kind", "major"}}),
              "version 4294967295.1.0 has no next major version");
    EXPECT_EQ(ok("semantic_contract_bump_version", {{"id", "top"}, {"kind", "minor"}}), "4294967295.2.0");

    // The rule needs a row of its own, since binding writes the contract's mark into dq_rules.
    // Deleting the contract then removes its bindings but leaves that row untouched.
    kb_->acquire()->execute("INSERT INTO dq_rules (rule_id, name, rule_json) VALUES ('r1', 'n', '{}')");
    ok("semantic_contract_bind_rule", {{"contractId", "A"}, {"ruleId", "r1"}});
    EXPECT_EQ(ok("semantic_contract_delete", {{"id", "A"}}), true);
    // Deleting an id that is already gone answers false; it is not an error.
    EXPECT_EQ(ok("semantic_contract_delete", {{"id", "A"}}), false);
    EXPECT_EQ(ok("semantic_contract_list_bindings", {{"contractId", "A"}}), Json::array());
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules WHERE semantic_contract_id = 'A'"), 1);  // the mark stays
}

TEST_F(ContractsTest, VersionRuleAndDatasetResolution) {
    ok("semantic_contract_upsert", upsert(contract("A", "2.0.0")));
    // M goes in by SQL because an upsert of 1.0.0 would be refused while A holds D at 2.0.0.
    kb_->acquire()->execute("INSERT INTO semantic_contracts (id, dataset_id, version, name, odcs_json, created_at) "
                            "VALUES ('M', 'D', '1.0.0', 'm', '{}', '2999-01-01T00:00:00Z')");  // newest, not highest
    // The highest version governs, not the newest row.
    EXPECT_EQ(error("semantic_contract_upsert", upsert(contract("B", "1.9.9"))),
              "contract A v2.0.0 already governs D; bump to v>2.0.0 or pick a new dataset");
    // An equal version is refused too, but with another text than a lower one: 1.9.9 gets the
    // sentence naming A, 2.0.0 only the name of the failed write.
    EXPECT_EQ(error("semantic_contract_upsert", upsert(contract("B", "2.0.0"))), "upsert semantic_contracts");
    // The major number 9999999999 does not fit in 32 bits. Were it read as a number, X would be
    // the highest in D and the next refusal would name X instead of A.
    kb_->acquire()->execute("INSERT INTO semantic_contracts (id, dataset_id, version, name, odcs_json) "
                            "VALUES ('X', 'D', '9999999999.0.0', 'x', '{}')");
    // An unreadable version is passed over, it does not switch the rule off.
    EXPECT_TRUE(error("semantic_contract_upsert", upsert(contract("B", "1.5.0"))).starts_with("contract A v2.0.0"));
    ok("semantic_contract_upsert", upsert(contract("B", "2.0.1")));
    // The four rows are A, M, X and the B that was finally accepted at 2.0.1, so the refused
    // attempts left nothing behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM semantic_contracts WHERE dataset_id = 'D'"), 4);

    // A stored contract does not move to another dataset.
    EXPECT_EQ(error("semantic_contract_upsert", upsert(contract("B", "2.0.1"), {{"datasetId", "E"}})),
              "contract B already governs D; a stored contract cannot move to E, store it under a new id");

    // A datasetId argument takes precedence over the dataset in the document, here D, and loses
    // its surrounding spaces and tabs before it is stored.
    const Json trimmed = ok("semantic_contract_upsert", upsert(contract("C", "1.0.0"), {{"datasetId", "  E \t"}}));
    EXPECT_EQ(trimmed["dataset_id"], "E");
    // An argument that is blank after trimming counts as absent, so the dataset comes from the
    // document.
    EXPECT_EQ(ok("semantic_contract_upsert", upsert(contract("F", "1.0.0", "G"), {{"datasetId", " "}}))["dataset_id"], "G");
    EXPECT_EQ(error("semantic_contract_upsert", upsert(contract("H", "1.0.0"), {{"datasetId", std::string(200, 'x')}})),
              "DatasetId is 200 bytes (max 128)");
    // Three outcomes for a document that names no dataset: by default the extension is demanded;
    // with requireVarnothExt off a dataset is still needed from somewhere; with datasetId given as
    // well the contract is stored.
    Json no_uri = contract("I", "1.0.0");
    no_uri.erase("customProperties");
    EXPECT_EQ(error("semantic_contract_upsert", upsert(no_uri)),
              "missing required Varnoth extension: varnoth_dataset_uri");
    EXPECT_EQ(error("semantic_contract_upsert", upsert(no_uri, {{"requireVarnothExt", false}})),
              "either `dataset_id` or `varnoth_dataset_uri` extension is required");
    EXPECT_EQ(ok("semantic_contract_upsert", upsert(no_uri, {{"requireVarnothExt", false}, {"datasetId", "K"}}))["dataset_id"],
              "K");
}

TEST_F(ContractsTest, ConsumptionGate) {
    Json gated = contract("G", "1.0.0");
    // The threshold is pushed as a second custom property beside the dataset, and its value is an
    // object with one key for each of the four checks.
    gated["customProperties"].push_back({{"property", "varnoth_consumption_threshold"},
                                         {"value", {{"min_quality_pass_ratio", 0.95}, {"max_freshness_minutes", 60},
                                                    {"required_provenance", true}, {"min_row_count", 1000}}}});
    ok("semantic_contract_upsert", upsert(gated));
    // N and E get datasets of their own because all three contracts are at 1.0.0 and would collide
    // in D.
    ok("semantic_contract_upsert", upsert(contract("N", "1.0.0", "other")));
    // An empty threshold is not the same as none. Both allow consumption, but only a contract
    // without the property gives no_threshold_defined as its reason.
    Json empty = contract("E", "1.0.0", "third");
    empty["customProperties"].push_back({{"property", "varnoth_consumption_threshold"}, {"value", Json::object()}});
    ok("semantic_contract_upsert", upsert(empty));

    // The decision is compared as text, so the order of the reasons counts: quality, freshness,
    // provenance, row count. The bounds are inclusive, so 0.95, 60 and 1000 pass while 61 minutes
    // and 999 rows fail. A signal that is not sent refuses consumption when the contract sets a
    // threshold for it, and a negative age, -5, counts as fresh.
    struct Case {
        const char* label;
        const char* id;
        Json signals;
        const char* decision;
    } cases[] = {
        {"no threshold", "N", {{"rowCount", 1}}, R"({"allow":true,"reasons":["no_threshold_defined"]})"},
        {"empty threshold", "E", Json::object(), R"({"allow":true,"reasons":[]})"},
        {"four failed rules", "G",
         {{"qualityPassRatio", 0.9}, {"freshnessAgeMinutes", 61}, {"hasProvenance", false}, {"rowCount", 999}},
         R"({"allow":false,"reasons":[{"quality_below_min":{"observed":0.9,"required":0.95}},)"
         R"({"freshness_stale":{"observed_minutes":61,"max_minutes":60}},"provenance_missing",)"
         R"({"row_count_too_low":{"observed":999,"required":1000}}]})"},
        {"four missing signals", "G", Json::object(),
         R"({"allow":false,"reasons":[{"signal_unavailable":{"field":"quality_pass_ratio"}},)"
         R"({"signal_unavailable":{"field":"freshness_age_minutes"}},{"signal_unavailable":{"field":"has_provenance"}},)"
         R"({"signal_unavailable":{"field":"row_count"}}]})"},
        {"every signal at its bound", "G",
         {{"qualityPassRatio", 0.95}, {"freshnessAgeMinutes", 60}, {"hasProvenance", true}, {"rowCount", 1000}},
         R"({"allow":true,"reasons":[]})"},
        {"one signal below its threshold", "G",
         {{"qualityPassRatio", 0.95}, {"freshnessAgeMinutes", -5}, {"hasProvenance", true}, {"rowCount", 999}},
         R"({"allow":false,"reasons":[{"row_count_too_low":{"observed":999,"required":1000}}]})"},
    };
    // The loop variable is not const because contractId is added to the signals of each case
    // before the call.
    for (Case& c : cases) {
        c.signals["contractId"] = c.id;
        EXPECT_EQ(ok("semantic_contract_evaluate_consumption", c.signals).dump(), c.decision) << c.label;
    }
    EXPECT_EQ(error("semantic_contract_evaluate_consumption", {{"contractId", "none"}}), "contract none not found");
    // The age is a whole number of minutes, so 5.5 is refused. Only the failure is checked here,
    // not its wording.
    EXPECT_NE(error("semantic_contract_evaluate_consumption", {{"contractId", "G"}, {"freshnessAgeMinutes", 5.5}}), "");
}

// A rule can be bound to several contracts at once, but its row in dq_rules carries a single mark.
// The test moves that mark between A and B and compares the table with what the commands report.
TEST_F(ContractsTest, BindingsFollowTheRuleMark) {
    ok("semantic_contract_upsert", upsert(contract("A", "1.0.0")));
    ok("semantic_contract_upsert", upsert(contract("B", "1.1.0")));
    kb_->acquire()->execute("INSERT INTO dq_rules (rule_id, name, rule_json) VALUES ('r', 'n', '{}')");
    // In SQL, joining text with NULL gives NULL, so a cleared mark ends up as "none". The query
    // needs no filter because the table holds just one rule.
    auto mark = [&] {
        auto conn = kb_->acquire();
        return conn->query_text("SELECT semantic_contract_id || '@' || semantic_contract_version FROM dq_rules")
            .value_or("none");
    };
    // Asks through the command, so the answer can be compared with the mark read straight from the
    // table. A rule without a binding is answered with null.
    auto shown = [&] {
        const Json b = ok("semantic_contract_get_binding_for_rule", {{"ruleId", "r"}});
        return b.is_null() ? std::string("null") : b["contract_id"].get<std::string>();
    };
    // Binding to a missing contract writes nothing.
    EXPECT_EQ(error("semantic_contract_bind_rule", {{"contractId", "Z"}, {"ruleId", "r"}}), "contract Z not found");
    EXPECT_EQ(count("SELECT COUNT(*) FROM semantic_contract_bindings"), 0);
    EXPECT_EQ(shown(), "null");

    const Json first = ok("semantic_contract_bind_rule", {{"contractId", "A"}, {"ruleId", "r"}});
    // Only the pair A and r exists at this point, so the update needs no filter. The old date
    // makes B's pair the newer one and would expose a second bind of A that wrote a fresh time.
    kb_->acquire()->execute("UPDATE semantic_contract_bindings SET bound_at = '2000-01-01T00:00:00Z'");
    // The second bind moves the mark to B and keeps the pair with A, which is why A can be bound
    // again below without a new row.
    ok("semantic_contract_bind_rule", {{"contractId", "B"}, {"ruleId", "r"}});
    EXPECT_EQ(mark(), "B@1.1.0");
    EXPECT_EQ(shown(), "B");
    const Json again = ok("semantic_contract_bind_rule", {{"contractId", "A"}, {"ruleId", "r"}});
    EXPECT_EQ(again["bound_at"], "2000-01-01T00:00:00Z");  // the pair keeps its first time
    EXPECT_EQ(mark(), "A@1.0.0");
    EXPECT_EQ(shown(), "A");  // what the mark says, not the newest pair
    EXPECT_EQ(ok("semantic_contract_list_bindings", {{"contractId", "A"}}).size(), 1u);

    // Unbinding the marked contract clears the mark; the other binding is then shown.
    EXPECT_EQ(ok("semantic_contract_unbind_rule", {{"contractId", "A"}, {"ruleId", "r"}}), true);
    EXPECT_EQ(mark(), "none");
    EXPECT_EQ(shown(), "B");
    // Unbinding a pair that no longer exists answers false and raises no error.
    EXPECT_EQ(ok("semantic_contract_unbind_rule", {{"contractId", "A"}, {"ruleId", "r"}}), false);
    // A rule without a row can be bound.
    EXPECT_EQ(ok("semantic_contract_bind_rule", {{"contractId", "B"}, {"ruleId", "ghost"}})["rule_id"], "ghost");
    EXPECT_EQ(first["contract_id"], "A");
}

}  // namespace
}  // namespace varnoth::testing
