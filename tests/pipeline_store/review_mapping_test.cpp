// Schema-change review, SCD templates and column mapping through the dispatcher.
#include "support/kb_command_test.hpp"

#include "pipeline/schema_change_review.hpp"

namespace varnoth::testing {
namespace {

using ReviewTest = KbCommandTest;

// Wraps the operations in a proposal object. Going through a vector keeps "ops" an array whatever
// it holds: `ops({})` gives {"ops":[]}, and one operation gives an array of one object. A bare
// brace list could turn into an object instead.
Json ops(std::vector<Json> list) { return {{"ops", Json(std::move(list))}}; }

// Each row pairs a table format and a proposal with the exact blockers, notes and operation count
// expected from the classifier. It needs no knowledge base, so it is a plain TEST without the
// fixture.
TEST(SchemaChangeClassifier, Table) {
    // Shared by two rows that differ only in the format: iceberg adds a second blocker about the
    // identity-partitioned field, delta keeps the general one alone.
    const Json rename_identity = {{"op", "rename_column"}, {"partition_transform", "identity"}};
    const std::string general = " is treated as breaking for approvals";
    const std::string unknown = " is not one the review knows for this table format; treated as breaking";
    const struct {
        const char* label;
        // Passed on as written. "Iceberg" and "DELTA" still get their format's rules, so letter
        // case does not count, but " delta" with its leading blank gets none of them.
        const char* format;
        Json proposal;
        // Compared in order and word for word. In the row with two drop_partition_field operations
        // and a 7, the unreadable third operation comes before the partition message, and that
        // message appears once for both drops.
        Json blockers;
        // The length need not match the operation count: the rename rows expect no entry for one
        // operation, and type promotion on iceberg expects two.
        Json notes;  // the "note" of each diff entry
        // Counts the elements of "ops" whether or not they can be read, so the bare 7 brings its
        // row to 3. A missing "ops", or one that is not an array, counts as 0.
        int raw;
    } cases[] = {
        {"prefilled add", "iceberg", ops({{{"op", "add_column"}, {"name", "v"}, {"data_type", "int"}}}), Json::array(),
         {"compatible_pending_engine"}, 1},
        {"empty ops", "delta", ops({}), Json::array(), Json::array(), 0},
        // What cannot be read waits for a person as a breaking change would.
        {"no ops", "delta", Json::object(), {"the proposal has no \"ops\" array: its changes cannot be read"},
         Json::array(), 0},
        {"ops not an array", "iceberg", {{"ops", Json::object()}},
         {"the proposal's \"ops\" is not an array: its changes cannot be read"}, Json::array(), 0},
        {"op not a text", "iceberg", ops({{{"op", 5}}, {{"name", "v"}}}),
         {"operation 1 has no \"op\" text: it cannot be read", "operation 2 has no \"op\" text: it cannot be read"},
         {"review_required", "review_required"}, 2},
        {"word no rule knows", "iceberg", ops({{{"op", "add_column"}}, {{"op", "drop_table"}}}), {"operation drop_table" + unknown},
         {"compatible_pending_engine", "review_required"}, 2},
        {"identity rename on iceberg", "iceberg", ops({rename_identity}),
         {"rename_column" + general, "rename_column touches an identity-partitioned field; treat as breaking until manifest scan"},
         Json::array(), 1},
        {"identity rename on delta", "delta", ops({rename_identity}), {"rename_column" + general}, Json::array(), 1},
        {"type promotion, case folded", "Iceberg", ops({{{"op", "type_promotion"}}}), Json::array(),
         {"review_required", "iceberg_type_promotion_rules_engine"}, 1},
        {"type promotion on delta", "delta", ops({{{"op", "type_promotion"}}}), {"operation type_promotion" + unknown},
         {"review_required"}, 1},
        {"properties v1", "delta", ops({{{"op", "set_table_properties"}, {"min_reader_version", 1}}}), Json::array(), {"review_required"}, 1},
        {"properties v3", "DELTA", ops({{{"op", "set_table_properties"}, {"min_reader_version", 3}}}),
         {"Delta minReaderVersion embedded in table properties is elevated (3); verify readers"}, {"review_required"}, 1},
        {"bump without version", "delta", ops({{{"op", "bump_min_reader_version"}}}),
         {"Delta minReaderVersion bump requires coordinated reader upgrades (requested: None)"}, {"review_required"}, 1},
        {"bump -1", "delta", ops({{{"op", "bump_min_reader_version"}, {"min_reader_version", -1}}}),
         {"Delta minReaderVersion bump requires coordinated reader upgrades (requested: Some(-1))"}, {"review_required"}, 1},
        {"bump 2.5", "delta", ops({{{"op", "bump_min_reader_version"}, {"min_reader_version", 2.5}}}),
         {"Delta minReaderVersion bump requires coordinated reader upgrades (requested: None)"}, {"review_required"}, 1},
        {"blank-led format takes no format rules", " delta", ops({{{"op", "enable_column_mapping"}}}),
         {"operation enable_column_mapping" + unknown}, {"review_required"}, 1},
        {"drop partition field once", "iceberg", ops({{{"op", "drop_partition_field"}}, {{"op", "drop_partition_field"}}, 7}),
         {"operation 3 has no \"op\" text: it cannot be read", "partition evolution may rewrite data for Iceberg/Delta"},
         {"review_required", "review_required", "review_required"}, 3},
        {"drop partition field on another format", "hudi", ops({{{"op", "drop_partition_field"}}}),
         {"operation drop_partition_field" + unknown}, {"review_required"}, 1},
        {"iceberg delete and evolve", "iceberg", ops({{{"op", "delete_column"}}, {{"op", "evolve_partition"}}}),
         {"Iceberg delete_column is breaking at the metadata layer (orphaned stats / snapshots)",
          "Iceberg partition spec evolution may rewrite data; requires explicit approval"},
         {"review_required", "review_required"}, 2},
    };
    for (const auto& c : cases) {
        const auto result = pipeline::classify_schema_proposal(c.format, c.proposal);
        // Converting the blockers to Json gives an array even when there are none, which is why
        // the harmless rows expect `Json::array()` and not null.
        EXPECT_EQ(Json(result.blockers), c.blockers) << c.label;
        // The flag has no column of its own: a proposal is breaking exactly when it has at least
        // one blocker. A new row must therefore list a blocker for any change that should wait for
        // approval.
        EXPECT_EQ(result.breaking, !c.blockers.empty()) << c.label;
        Json notes = Json::array();
        // Only the note of each diff entry is compared, in the order of the entries, so other keys
        // may be added to an entry without touching the table.
        for (const Json& e : result.diff_summary["ops"]) notes.push_back(e["note"]);
        EXPECT_EQ(notes, c.notes) << c.label;
        EXPECT_EQ(result.diff_summary["raw_op_count"], c.raw) << c.label;
        // The summary repeats the format as the caller wrote it: "Iceberg" comes back with its
        // capital although the rules matched it without regard to case.
        EXPECT_EQ(result.diff_summary["table_format"], c.format) << c.label;
    }
}

// Follows requests from proposal to approval or rejection, then sends proposals that cannot be
// read, parsed or stored. The list counts rely on the first two requests being the only ones at
// that point, so new proposals belong after them.
TEST_F(ReviewTest, SchemaChangeLifecycle) {
    const Json args = {{"pipelineId", "p"}, {"stepId", "s"}, {"tableFormat", "iceberg"},
                       {"proposalJson", R"({"ops":[{"op":"drop_column"}]})"}};
    const Json a = ok("propose_schema_change", args);
    // The id carries the pipeline id after "scr_"; the rest varies from request to request, so
    // only the start is compared.
    EXPECT_TRUE(a["request_id"].get<std::string>().starts_with("scr_p_"));
    EXPECT_EQ(a["status"], "pending");
    EXPECT_EQ(a["classification"], "breaking");
    EXPECT_EQ(a["blockers_json"], R"(["drop_column is treated as breaking for approvals"])");
    const Json b = ok("propose_schema_change", args);  // same millisecond or not: both kept
    EXPECT_NE(a["request_id"], b["request_id"]);
    EXPECT_EQ(ok("list_schema_change_requests", {{"pipelineId", "p"}}).size(), 2u);
    // A limit of 0 is raised to 1: two requests are stored and one comes back, neither an empty
    // list nor an error.
    EXPECT_EQ(ok("list_schema_change_requests", {{"pipelineId", "p"}, {"limit", 0}}).size(), 1u);

    const Json approved = ok("approve_schema_change", {{"requestId", a["request_id"]}, {"actor", "desktop_user"}});
    EXPECT_EQ(approved["status"], "approved");
    EXPECT_EQ(approved["resolved_by"], "desktop_user");
    // A resolved request stays as it is.
    EXPECT_EQ(ok("reject_schema_change", {{"requestId", a["request_id"]}}), approved);
    // How reason and actor combine into `resolved_by`: both give "actor: reason", one alone stands
    // by itself, and with neither the text is "rejected". The nulls are sent as JSON null, so a
    // null counts as not given.
    const struct {
        Json reason, actor;
        const char* resolved_by;
    } rejections[] = {{"Rejected in UI", "desktop_user", "desktop_user: Rejected in UI"}, {"why", nullptr, "why"},
                      {nullptr, "ann", "ann"}, {nullptr, nullptr, "rejected"}};
    for (const auto& r : rejections) {
        // Each row needs a request of its own, because one that is already resolved would return
        // its first outcome and ignore the new reason and actor.
        const Json req = ok("propose_schema_change", args);
        const Json out = ok("reject_schema_change", {{"requestId", req["request_id"]}, {"reason", r.reason}, {"actor", r.actor}});
        EXPECT_EQ(out["status"], "rejected");
        EXPECT_EQ(out["resolved_by"], r.resolved_by);
    }
    EXPECT_EQ(error("approve_schema_change", {{"requestId", "none"}}), "request not found");
    // An unreadable proposal is stored for review as breaking, never as compatible.
    Json unread = args;
    // Valid JSON with the wrong shape: "ops" is an object here. It is stored with a blocker,
    // unlike text that does not parse, which is refused below.
    unread["proposalJson"] = R"({"ops":{"op":"drop_column"}})";
    const Json held = ok("propose_schema_change", unread);
    EXPECT_EQ(held["classification"], "breaking");
    EXPECT_EQ(held["blockers_json"], R"(["the proposal's \"ops\" is not an array: its changes cannot be read"])");
    Json bad = args;
    bad["proposalJson"] = "{";
    // Only the start is compared, as what follows it is the detail of the parse failure.
    EXPECT_EQ(error("propose_schema_change", bad).rfind("invalid proposal_json: ", 0), 0u);
    // The quotes make this a valid JSON string, so it gets past the parser and fails on size
    // alone. They count too: 262,145 bytes and two quotes are reported as 262,147.
    bad["proposalJson"] = "\"" + bytes(262'145) + "\"";
    EXPECT_EQ(error("propose_schema_change", bad), size_error("schema_change_requests.proposal_json", 262'147));
}

// Approving a schema change is an approval like the queue's: a viewer may not make it, and the
// request stays pending for someone who may.
TEST_F(ReviewTest, SchemaChangeApprovalTakesTheApproverRole) {
    const Json args = {{"pipelineId", "p"}, {"stepId", "s"}, {"tableFormat", "iceberg"},
                       {"proposalJson", R"({"ops":[{"op":"drop_column"}]})"}};
    // The role is read from a workspace memory fact, so a test changes it by saving the fact again
    // under the same scope and key. The last value saved is the one in force.
    const auto set_role = [](const char* role) {
        ok("upsert_workspace_memory_fact",
           {{"input", {{"scope", "governance"}, {"key", "local_rbac_role"}, {"valueText", role}}}});
    };
    const Json request = ok("propose_schema_change", args);
    // A role the check does not know is treated as viewer, down to the message, so a misspelt role
    // cannot approve anything.
    for (const char* role : {"viewer", "no such role"}) {
        set_role(role);
        EXPECT_EQ(error("approve_schema_change", {{"requestId", request["request_id"]}, {"actor", "desktop_user"}}),
                  "Local RBAC: role is viewer \u2014 approving unified proposals is blocked.")
            << role;
    }
    // Two refused approvals have been tried by now, and neither changed the stored status.
    EXPECT_EQ(ok("list_schema_change_requests", {{"pipelineId", "p"}})[0]["status"], "pending");
    // Turning a change down takes no role, as with the queue's rejections.
    const Json other = ok("propose_schema_change", args);
    // The role in force is still "no such role", the last one the loop set, so this rejection
    // passes under a role that may not approve.
    EXPECT_EQ(ok("reject_schema_change", {{"requestId", other["request_id"]}})["status"], "rejected");

    set_role("approver");
    // The very request refused above goes through once the role changes, and no actor is needed
    // for it.
    EXPECT_EQ(ok("approve_schema_change", {{"requestId", request["request_id"]}})["status"], "approved");
}

TEST_F(ReviewTest, ScdTemplates) {
    // The stored template is a normalised form of what is sent: "SCD2" becomes "scd2", " id "
    // loses its blanks, the empty key is dropped, and the version, the tracked columns and the
    // three column names are filled in.
    const Json stored = ok("upsert_scd_template", {{"templateId", "t"}, {"name", "dim"},
                                                   {"templateJson", R"({"type":"SCD2","business_key_columns":[" id ",""]})"}});
    // Compared as text, so the order of the keys and the two-space indent are part of what is
    // checked, not only the values.
    EXPECT_EQ(stored["template_json"],
              "{\n  \"version\": 1,\n  \"type\": \"scd2\",\n  \"business_key_columns\": [\n    \"id\"\n  ],\n"
              "  \"tracked_columns\": [],\n  \"effective_date_column\": \"valid_from\",\n"
              "  \"expire_date_column\": \"valid_to\",\n  \"current_flag_column\": \"is_current\"\n}");
    // Text that is not JSON is read as SQL, and it must name its business keys. A template without
    // them is refused, and the stored `t` stays for the later steps.
    EXPECT_EQ(error("upsert_scd_template", {{"templateId", "t"}, {"name", "n"}, {"templateJson", "MERGE INTO dim USING src"}}),
              "SCD SQL must declare business keys, e.g. BUSINESS KEY (customer_id)");
    // The limit applies to the text that would be stored. The input is 11 + 300,000 = 300,011
    // bytes, while the error reports 300,249, the size after the template has been built around
    // it.
    EXPECT_EQ(error("upsert_scd_template", {{"templateId", "t"}, {"name", "n"},
                                            {"templateJson", "KEYS(a) -- " + bytes(300'000)}}),
              size_error("scd_templates.template_json", 300'249));
    // Saving `t` again replaces it, so with `u` the list holds two templates. The empty entry in
    // KEYS(a,,b) does not make the save fail.
    ok("upsert_scd_template", {{"templateId", "t"}, {"name", "renamed"}, {"templateJson", "TYPE SCD1 KEYS(a,,b)"}});
    ok("upsert_scd_template", {{"templateId", "u"}, {"name", "u"}, {"templateJson", "KEYS(a)"}});
    const Json list = ok("list_scd_templates");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(ok("list_scd_templates", {{"limit", 0}}).size(), 1u);
    // The result tells whether a template was there to delete: true the first time, false the
    // second, and no error for an id that is gone.
    EXPECT_EQ(ok("delete_scd_template", {{"templateId", "t"}}), true);
    EXPECT_EQ(ok("delete_scd_template", {{"templateId", "t"}}), false);
}

TEST_F(ReviewTest, ColumnMappingAgainstAStoredContract) {
    // Only customer_id has a type and is required; order_id has just a name. The cast, nullable
    // and required-column checks below all rest on this difference.
    const Json odcs = {{"schema", {{{"name", "orders"},
                                    {"properties", {{{"name", "customer_id"}, {"logicalType", "string"}, {"required", true}},
                                                    {{"name", "order_id"}}}}}}}};
    // The contract goes straight into its table, so the test depends on the stored columns and not
    // on a command that saves contracts.
    kb_->acquire()->execute("INSERT INTO semantic_contracts (id, dataset_id, version, status, name, odcs_json) "
                            "VALUES ('c1', 'sales.orders', '1.0.0', 'draft', 'Orders', ?1)",
                            {odcs.dump()});
    const Json suggestions = ok("mapping_suggest_columns", {{"sourceColumns", {"order_id", "Customer_ID"}}, {"targetContractId", "c1"}});
    ASSERT_EQ(suggestions.size(), 2u);
    // The reply does not follow the order of `sourceColumns`: Customer_ID was sent second and
    // comes first.
    EXPECT_EQ(suggestions[0]["src"], "Customer_ID");
    // Customer_ID matches customer_id only when case is ignored and scores 0.9; order_id matches
    // exactly and scores 1.0.
    EXPECT_EQ(suggestions[0]["confidence"], 0.9);
    EXPECT_EQ(suggestions[0]["cast"], "string");
    // Taken from the contract: `required` true gives nullable false, as the logical type gives the
    // cast above.
    EXPECT_EQ(suggestions[0]["nullable"], false);
    EXPECT_EQ(suggestions[1]["confidence"], 1.0);
    EXPECT_EQ(error("mapping_suggest_columns", {{"sourceColumns", Json::array()}, {"targetContractId", "x"}}), "contract x not found");

    // Three entries with a fault each: a blank source without an expression, a second mapping of
    // order_id, and a target the contract does not have. None maps customer_id, which is required.
    const Json verdict = ok("mapping_validate", {{"targetContractId", "c1"},
                                                 {"mapping", {{{"src", "  "}, {"tgt", "order_id"}, {"expr", nullptr}},
                                                              {{"src", "b"}, {"tgt", "order_id"}},
                                                              {{"src", "c"}, {"tgt", "extra"}}}}});
    EXPECT_EQ(verdict["ok"], false);
    // The missing required column comes first, then the faults of the entries. Entries are
    // numbered from 0, and entry 0 still counts as a mapping of order_id despite its blank source,
    // which is why the next one is a duplicate.
    EXPECT_EQ(verdict["errors"], Json({"required target column `customer_id` is not mapped",
                                       "entry 0: `src` is empty and `expr` is not provided",
                                       "target column `order_id` is mapped more than once"}));
    // An unknown target is only a warning; `ok` is false here because of the errors.
    EXPECT_EQ(verdict["warnings"], Json({"target column `extra` is not defined in the contract schema"}));
    // An entry without `tgt` fails the whole command instead of adding a line to `errors`. The
    // wording is left open.
    EXPECT_FALSE(error("mapping_validate", {{"targetContractId", "c1"}, {"mapping", {{{"src", "a"}}}}}).empty());
}

}  // namespace
}  // namespace varnoth::testing
