// Policy, data-quality, PII, pipeline, wrangle and lake tools as steps: their inputs, defaults,
// clamps and messages, and the proposals the proposing ones queue (never apply).
#include "agent_fixture.hpp"
#include "query_engine/engine.hpp"
#include "support/error_of.hpp"
#include "tool_dispatch/governance_tools.hpp"

namespace varnoth::testing {
namespace {

// One call of a tool with its expected result. A row sets either an error or a payload; with an
// error set, the payload is not looked at.
struct Case {
    const char* tool;
    Json input;
    std::string error;  // empty: the step completes with `payload`
    Json payload = nullptr;
};

class GovernanceTools : public AgentTest {
protected:
// Runs each row as a run of its own. The ASSERT below leaves this function only, so a step that
// should complete and does not skips the remaining rows, while the calling test goes on with its
// later checks.
static void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The input is part of the trace because many rows share a tool name.
        SCOPED_TRACE(std::string(c.tool) + " " + c.input.dump());
        Json view = AgentTest::run_tool(c.tool, c.input);
        if (!c.error.empty()) {
            EXPECT_EQ(view["status"], "failed");
            EXPECT_EQ(view["last_error"], c.error);
            continue;
        }
        ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];
        EXPECT_EQ(AgentTest::output_of(view), c.payload);
        EXPECT_EQ(AgentTest::record_of(view)["tool"], c.tool);
    }
}
};

TEST_F(GovernanceTools, PolicyToolsCompileCheckAndSimulate) {
    // The tier is written in capitals here and in lower case in the calls, which shows that tiers
    // are compared without case. The owners policy below shows the opposite for owners: "Agent.a"
    // does not match "agent.a".
    const std::string deny = R"({"denyKinds":["sql_patch"],"requireApprovalRiskTiers":["HIGH"],"ownerAllowlist":[]})";
    const std::string owners = R"({"ownerAllowlist":["agent.a"]})";
    // The kind is tested before the tier: "sql_patch" with tier "high" matches both rules and is
    // denied, not sent for approval. Leaving out the tier leaves the approval rule unmet, so "x"
    // is allowed. policy.compile reports blank entries as diagnostics in a completed step and
    // keeps them in the normalized policy. The policy must arrive as a string; an object counts as
    // missing.
    run_cases({
        {"policy.compile", {{"policy_source_json", "{}"}}, "",
         Json::parse(R"({"ok":true,"diagnostics":[],"normalizedPolicy":{"denyKinds":[],"requireApprovalRiskTiers":[],"ownerAllowlist":[]}})")},
        {"policy.compile", {{"policy_source_json", R"({"denyKinds":[""," "],"requireApprovalRiskTiers":[" "]})"}}, "",
         Json::parse(R"({"ok":false,"diagnostics":["deny_kinds contains empty value","require_approval_risk_tiers contains empty value"],"normalizedPolicy":{"denyKinds":[""," "],"requireApprovalRiskTiers":[" "],"ownerAllowlist":[]}})")},
        {"policy.compile", {{"policy_source_json", Json::object()}}, "policy.compile requires policy_source_json"},
        {"policy.check", {{"policy_source_json", deny}, {"kind", "x"}, {"risk_tier", "high"}}, "",
         Json::parse(R"({"decision":"require_approval","reasons":["risk tier 'high' requires explicit human approval"]})")},
        {"policy.check", {{"policy_source_json", deny}, {"kind", "sql_patch"}, {"risk_tier", "high"}}, "",
         Json::parse(R"({"decision":"deny","reasons":["kind 'sql_patch' denied by policy"]})")},
        {"policy.check", {{"policy_source_json", deny}, {"kind", "x"}}, "",
         Json::parse(R"({"decision":"allow","reasons":["allowed by active policy"]})")},
        {"policy.check", {{"policy_source_json", owners}, {"kind", "x"}, {"owner", "Agent.a"}}, "",
         Json::parse(R"({"decision":"deny","reasons":["owner not in allowlist"]})")},
        {"policy.check", {{"policy_source_json", deny}}, "policy.check requires kind"},
        {"policy.simulate_impact", {{"policy_source_json", deny}}, "",
         Json::parse(R"({"totalExamined":0,"denyCount":0,"requireApprovalCount":0})")},
        {"policy.simulate_impact", Json::object(), "policy.simulate_impact requires policy_source_json"},
    });
    // Only the start of the message is compared, since the rest is the parser's own wording. rfind
    // with position 0 tests for a prefix without searching the rest of the text.
    Json view = run_tool("policy.check", {{"policy_source_json", "not json"}, {"kind", "x"}});
    EXPECT_EQ(view["last_error"].get<std::string>().rfind("policy_parse: invalid json policy source: ", 0), 0u);

    // The model's document is read within the bound of its answers, by every policy tool.
    std::string swollen = R"({"denyKinds":["")";
    // Adds 1 << 20 = 1048576 zeros after the first entry, so the array alone holds one value more
    // than the bound. The text is left open here, and the callers append the closing brackets.
    for (int i = 0; i < (1 << 20); ++i) swollen += ",0";
    for (const char* name : {"policy.check", "policy.simulate_impact"}) {
        // Calls the tool function directly, without a run around it, so the exception's text can
        // be compared in full.
        ToolCall call;
        call.tool_name = name;
        call.input = {{"policy_source_json", swollen + "]}"}, {"kind", "x"}};
        EXPECT_EQ(error_of([&] { run_policy_tool(call); }),
                  "policy_parse: invalid json policy source: JSON document holds more than 1048576 values")
            << name;
    }
    // policy.compile meets the same bound but does not throw: the message comes back as a
    // diagnostic in its payload.
    ToolCall compile;
    compile.tool_name = "policy.compile";
    compile.input = {{"policy_source_json", swollen + "]}"}};
    EXPECT_EQ(Json::parse(run_policy_tool(compile).payload)["diagnostics"],
              Json::array({"policy_parse: invalid json policy source: JSON document holds more than 1048576 values"}));
}

// sample_rows is held between 10 and 5000 with a default of 500: 3 gives 10, 999999 gives 5000,
// and 12.5 gives 500 because a fraction counts as absent. The two large numbers sit on either side
// of the signed 64-bit limit: 9223372036854775807 still fits and is clamped to 5000, one more
// falls back to 500. The dataset id is checked for its type and not for content, so "" is accepted
// and 4 is refused.
TEST_F(GovernanceTools, DataQualityPiiWrangleAndTemplateToolsReportWithoutReadingData) {
    // In dq_gate.validate a "fail" needs evidence, and "", " " and 3 do not count as any. The
    // status is trimmed but compared with case, so " fail " is understood and "PASS" is not; a
    // missing one becomes "unknown". chart.render finds "bar" inside "Stacked BAR" and falls back
    // to a table without a hint. The cost.estimate row uses the raw string delimiter j because its
    // text contains a closing parenthesis followed by a quote, which would end a plain raw string
    // early.
    run_cases({
        {"dq.run_checks", {{"dataset_id", "d"}, {"sample_rows", 3}}, "",
         Json::parse(R"({"datasetId":"d","checks":["nulls","uniqueness","schema"],"sampleRows":10,"violations":[],"status":"not_run"})")},
        {"dq.run_checks", {{"dataset_id", ""}, {"sample_rows", 999999}, {"checks", "nulls"}}, "",
         Json::parse(R"({"datasetId":"","checks":"nulls","sampleRows":5000,"violations":[],"status":"not_run"})")},
        {"dq.run_checks", {{"dataset_id", "d"}, {"sample_rows", 12.5}}, "",
         Json::parse(R"({"datasetId":"d","checks":["nulls","uniqueness","schema"],"sampleRows":500,"violations":[],"status":"not_run"})")},
        // Past the signed 64-bit range a number counts as absent, never as a wrapped negative.
        {"dq.run_checks", Json::parse(R"({"dataset_id":"d","sample_rows":9223372036854775808})"), "",
         Json::parse(R"({"datasetId":"d","checks":["nulls","uniqueness","schema"],"sampleRows":500,"violations":[],"status":"not_run"})")},
        {"dq.run_checks", Json::parse(R"({"dataset_id":"d","sample_rows":9223372036854775807})"), "",
         Json::parse(R"({"datasetId":"d","checks":["nulls","uniqueness","schema"],"sampleRows":5000,"violations":[],"status":"not_run"})")},
        {"dq.run_checks", {{"dataset_id", 4}}, "dq.run_checks requires dataset_id"},
        {"dq_gate.validate", {{"dq_gate_json", R"({"promotion_id":" p1 ","dq_gate":{}})"}}, "",
         Json::parse(R"({"promotion_id":"p1","status":"unknown","evidence_count":0})")},
        {"dq_gate.validate", {{"dq_gate_json", R"({"promotion_id":"p","dq_gate":{"status":" fail ","evidence_ids":[""," ",3]}})"}},
         "dq_gate_fail_requires_evidence"},
        {"dq_gate.validate", {{"dq_gate_json", R"({"promotion_id":"p","dq_gate":{"status":"PASS"}})"}}, "dq_gate_invalid_status"},
        {"dq_gate.validate", Json::object(), "dq_gate.validate requires dq_gate_json"},
        {"pii.classify", {{"dataset_id", "d"}}, "", Json::parse(R"({"datasetId":"d","classifiedColumns":[],"status":"classified"})")},
        {"pii.classify", Json::object(), "pii.classify requires dataset_id"},
        {"pii.propose_masking", Json::object(), "pii.propose_masking requires dataset_id"},
        {"wrangle.validate_schema", {{"dataset_id", "d"}, {"columns", {"a"}}}, "",
         Json::parse(R"({"datasetId":"d","status":"not_run","suggestions":["a"]})")},
        {"wrangle.suggest_casts", {{"dataset_id", "d"}}, "", Json::parse(R"({"datasetId":"d","status":"ok","suggestions":[]})")},
        {"wrangle.propose_patch", Json::object(), "wrangle.propose_patch requires dataset_id"},
        {"transform.apply_template", {{"template_id", "t"}}, "",
         Json::parse(R"({"planned":true,"notes":"Proposal-only: apply transforms via governed pipeline / HITL UI paths.","proposal":{"template_id":"t","target_dataset_id":null,"params":{}}})")},
        {"transform.apply_template", Json::object(), "transform.apply_template requires template_id"},
        {"mapping.validate", {{"mapping_spec_json", R"({"mapping_id":"m","version":1,"source":{"dataset_id":"s"},"target":{"dataset_id":"t"},"transforms":[{}],"merge":{"strategy":" scd2 "}})"}}, "",
         Json::parse(R"({"mapping_id":"m","source_dataset_id":"s","target_dataset_id":"t","transform_count":1,"merge_strategy":"scd2"})")},
        {"mapping.validate", {{"mapping_spec_json", R"({"mapping_id":"m","version":0})"}}, "mapping_spec_invalid_version"},
        {"pipeline.validate", Json::object(), "pipeline.validate requires pipeline_id"},
        {"chart.render", {{"chart_type_hint", "Stacked BAR"}}, "",
         Json::parse(R"({"chart_type":"bar","chart_spec":{"type":"bar","encoding":"inferred"}})")},
        {"chart.render", Json::object(), "", Json::parse(R"({"chart_type":"table","chart_spec":{"type":"table","encoding":"inferred"}})")},
        {"layout.snapshot", {{"snapshot_id", "snap_missing"}}, "", Json::parse(R"({"found":false})")},
        {"layout.snapshot", Json::object(), "layout.snapshot requires snapshot_id"},
        {"cost.estimate", {{"sql", std::string(100, 'x')}}, "",
         Json::parse(R"j({"engine":"unknown_no_dryrun","estimated_bytes":5000,"estimated_rows":25,"cost_usd_proxy":0.0,"confidence":0.3,"dry_run_ok":false,"dry_run_error":"not checked: no dry run was made (unknown_no_dryrun)"})j")},
        {"pipeline.dry_run", {{"pipeline_id", "nope"}, {"sql", 5}}, "",
         Json::parse(R"({"pipelineId":"nope","valid":false,"dryRun":true,"estimatedBytes":0,"estimatedRows":0,"costUsdProxy":0.0,"dryRunError":null,"softWarnings":["Pipeline nope not found in workspace"]})")},
    });
}

// These two tools report not_run, and the rationale in their record has to say the same, so that
// an empty list of violations or suggestions is not taken for a passed check.
TEST_F(GovernanceTools, ChecksThatReadNoDataSayNoneRan) {
    const std::pair<const char*, const char*> cases[] = {
        {"dq.run_checks", "No DQ check ran: no data was read"},
        {"wrangle.validate_schema", "No schema validation ran: no data was read"},
    };
    for (const auto& [tool, rationale] : cases)
        EXPECT_EQ(record_of(run_tool(tool, {{"dataset_id", "d"}}))["rationale"], rationale) << tool;
}

TEST_F(GovernanceTools, PipelineSqlIsOnlyDryRun) {
    // Gives the engine an orders table with three rows, so the DELETE below has something it could
    // remove.
    use_orders_folder();
    for (const char* tool : {"pipeline.validate", "pipeline.dry_run"}) {
        SCOPED_TRACE(tool);
        Json view = run_tool(tool, {{"pipeline_id", "p"}, {"sql", "DELETE FROM orders"}});
        ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];
        Json out = output_of(view);
        // Both tools return the same kind of report, and this flag tells which of them made it.
        EXPECT_EQ(out["dryRun"], std::string(tool) == "pipeline.dry_run");
        // The SQL given in the input is what gets checked: the report is valid although this test
        // creates no pipeline "p".
        Json good = output_of(run_tool(tool, {{"pipeline_id", "p"}, {"sql", "SELECT amount FROM orders"}}));
        EXPECT_EQ(good["valid"], true) << good;
        EXPECT_EQ(record_of(run_tool(tool, {{"pipeline_id", "p"}, {"sql", "SELECT 1"}}))["confidence"].is_number(), true);
    }
    // Asks the engine itself: both tools were handed the DELETE, and the three rows are still
    // there.
    EXPECT_EQ(runtime_->app->active_engine->get()->execute_query("SELECT count(*) FROM orders").rows[0][0], 3);
}

TEST_F(GovernanceTools, TheAutoDashboardIsOnlyProposed) {
    // 79 letters and two accented ones make 81 characters but 83 bytes. Cutting at 80 characters
    // keeps the first accented letter whole; cutting at 80 bytes would split it.
    const std::string goal = std::string(79, 'g') + "\u00e9\u00e9";  // the title keeps 80 characters
    Json queued = run_tool("dashboard.auto", {{"goal", goal}});
    ASSERT_EQ(queued["status"], "completed") << queued["last_error"];
    const Json row = output_of(queued)["proposal"];
    EXPECT_EQ(row["title"], "Auto-dashboard: " + std::string(79, 'g') + "\u00e9");
    EXPECT_EQ(row["kind"], "dashboard_spec");
    EXPECT_EQ(row["owner"], "agent.dashboard.auto");
    EXPECT_EQ(record_of(queued)["summary"], Json({{"queued", true}, {"kind", "dashboard_spec"}}));

    // Stored after the first call, so the same tool is seen both queueing and being denied.
    ok("upsert_agent_policy", {{"input", {{"policyId", "deny"}, {"name", "n"}, {"policyJson", R"({"denyKinds":["dashboard_spec"]})"}}}});
    // The schema is not valid JSON either, yet the error reported is the policy's.
    Json denied = run_tool("dashboard.auto", {{"schema_json", "not json"}});
    EXPECT_EQ(denied["last_error"].get<std::string>().rfind("policy_deny: ", 0), 0u) << denied["last_error"];
}

// Each proposing tool queues the stored row with its documents (three of them as revision 1); a repeated step
// finds the same proposal; a denying policy queues nothing.
TEST_F(GovernanceTools, ProposingToolsOnlyQueue) {
    // One proposing tool with all that its queued row and first revision should hold. The
    // documents are kept as Json and compared with the parsed stored text.
    struct Proposal {
        const char* tool;
        Json input;
        const char* kind;
        const char* risk;
        int priority;
        Json owner;
        Json before, proposed, after, critic, cost;
        // The name a policy has to deny to stop the tool, which often differs from kind:
        // dq.propose_rule queues a "dq_rule" but is denied by its tool name, while lake.provision
        // is denied by "lake_provision", its kind.
        const char* deny_kind;
    };
    // The blanks around x must survive into the proposal, and the two lists left out here are
    // filled in as empty arrays.
    const std::string policy = R"({"denyKinds":[" x "]})";
    // Most inputs are minimal, so the expected documents also pin the defaults, such as the
    // failure class "schema_mismatch" and the three recovery actions. The row count in a cost
    // preview has its own cap: 100000 becomes 50000 here, not the 5000 of dq.run_checks. An
    // explicit null rule is accepted and stored as null.
    const Proposal proposals[] = {
        {"dq.propose_rule", {{"dataset_id", "d"}, {"rule", nullptr}, {"sample_rows", 100000}}, "dq_rule", "medium", 65,
         nullptr, {{"datasetId", "d"}}, {{"rule", nullptr}}, {{"effect", "future DQ runs enforce this rule"}},
         Json::array(), {{"rows", 50000}, {"usd_proxy", 0.02}}, "dq.propose_rule"},
        {"pii.propose_masking", {{"dataset_id", "d"}}, "governance_rule", "high", 90, nullptr, {{"datasetId", "d"}},
         {{"maskingRules", Json::array()}}, {{"sampleSensitiveColumnsReduced", true}}, {"pii_detected"},
         {{"rows", 500}, {"usd_proxy", 0.05}}, "pii.propose_masking"},
        {"pipeline.propose_patch", {{"pipeline_id", "p"}}, "pipeline_node", "high", 95, nullptr,
         {{"pipelineId", "p"}, {"failureClass", "schema_mismatch"}},
         {{"recoverActions", {"retry", "quarantine", "backfill"}}, {"patch", Json::object()}},
         {{"status", "recovered_if_approved"}}, {"automated_patch_generated"},
         {{"rows", 25000}, {"usd_proxy", 0.1}, {"seconds_estimate", 45}}, "pipeline.propose_patch"},
        {"wrangle.propose_patch", {{"dataset_id", "d"}, {"patch", {{"sql", "SELECT 1"}}}}, "sql_patch", "medium", 70,
         nullptr, {{"datasetId", "d"}}, {{"patch", {{"sql", "SELECT 1"}}}}, {{"samplePreviewDelta", true}},
         {"schema_gate_required"}, {{"rows", 500}, {"usd_proxy", 0.03}}, "wrangle.propose_patch"},
        {"lake.provision", Json::object(), "lake_provision", "high", 90, "agent.lake.provision", {{"planned", false}},
         {{"targetCatalog", "iceberg"}, {"inputs", Json::object()}, {"notes", "HITL-gated lakehouse provision handoff (Phase 4)."}},
         {{"effect", "provision_after_approval"}}, Json::array(), {{"risk", "high"}, {"bytes_estimate", nullptr}},
         "lake_provision"},
        {"publish.embed_bundle", {{"bundle", "b"}}, "publish_embed", "high", 75, "agent.publish.embed_bundle",
         {{"hint", "before_publish"}}, "b", {{"effect", "signed_embed_after_approval"}}, Json::array(),
         {{"channels", {"embed"}}, {"usd_proxy", 0.05}}, "publish_embed"},
        {"policy.define", {{"policy_source_json", policy}}, "governance_rule", "high", 92, nullptr, Json::object(),
         {{"policy", {{"denyKinds", {" x "}}, {"requireApprovalRiskTiers", Json::array()}, {"ownerAllowlist", Json::array()}}}},
         {{"runtimeState", "active_if_approved"}}, Json::array(), {{"usd_proxy", 0.0}}, "policy.define"},
    };
    for (const auto& p : proposals) {
        SCOPED_TRACE(p.tool);
        // The same call is planned twice in one run, to see that repeating it does not queue a
        // second proposal.
        reply(director_plan({tool(p.tool, p.input), tool(p.tool, p.input)}));
        const std::string id = create("q")["run_id"];
        step(id);
        Json view = step(id);
        ASSERT_EQ(view["status"], "completed") << view["last_error"];
        Json first = output_of(view, 0), second = output_of(view, 1);
        EXPECT_EQ(first["queued"], true);
        EXPECT_EQ(first["proposal"], second["proposal"]);  // the repeated step found its proposal
        const Json& row = first["proposal"];
        EXPECT_EQ(row["kind"], p.kind);
        EXPECT_EQ(row["riskTier"], p.risk);
        EXPECT_EQ(row["priority"], p.priority);
        EXPECT_EQ(row["owner"], p.owner);
        EXPECT_EQ(row["status"], "pending");
        EXPECT_EQ(row["sourceTool"], p.tool);
        EXPECT_EQ(row["sourceRunId"], id);
        // Built from the run and the tool without a step number, so both steps of this run carry
        // the same id.
        EXPECT_EQ(row["requestId"], id + ":" + p.tool + ":auto");
        Json revisions = ok("list_unified_proposal_revisions", {{"proposalId", row["proposalId"]}});
        // One revision after two steps: the repeated call did not add its own.
        ASSERT_EQ(revisions.size(), 1u);
        EXPECT_EQ(revisions[0]["revisionIndex"], 1);
        EXPECT_EQ(Json::parse(revisions[0]["beforeJson"].get<std::string>()), p.before);
        EXPECT_EQ(Json::parse(revisions[0]["proposedJson"].get<std::string>()), p.proposed);
        EXPECT_EQ(Json::parse(revisions[0]["afterPreviewJson"].get<std::string>()), p.after);
        EXPECT_EQ(Json::parse(row["criticReasonsJson"].get<std::string>()), p.critic);
        EXPECT_EQ(Json::parse(row["costPreviewJson"].get<std::string>()), p.cost);
        EXPECT_EQ(record_of(view)["summary"], Json({{"queued", true}, {"kind", p.kind}}));
        if (std::string(p.tool) == "lake.provision") {
            EXPECT_EQ(first["planned"], true);
        }

        const std::string policy_id = std::string("deny_") + p.tool;
        ok("upsert_agent_policy", {{"input", {{"policyId", policy_id}, {"name", "n"},
                                              {"policyJson", Json{{"denyKinds", {p.deny_kind}}}.dump()}}}});
        // Rows queued by earlier tools of the table are still there, so the count is compared with
        // this value and not with zero. The denied call is a new run with a new request id, so
        // without the policy it would add a row.
        const auto before = count("SELECT count(*) FROM unified_proposals");
        Json denied = run_tool(p.tool, p.input);
        EXPECT_EQ(denied["last_error"].get<std::string>().rfind("policy_deny: ", 0), 0u) << denied["last_error"];
        EXPECT_EQ(count("SELECT count(*) FROM unified_proposals"), before);
        // Takes the policy out again, so the next tool of the table starts without it in force.
        ok("delete_agent_policy", {{"policyId", policy_id}});
    }
}

}  // namespace
}  // namespace varnoth::testing

namespace varnoth::testing {
namespace {

// What a person's decision does with what the agent queued: the owner of the queue applies it.
TEST_F(GovernanceTools, ApprovedProposalsTakeEffectOnce) {
    // The patch approved below is really executed, so the orders table it selects from has to
    // exist.
    use_orders_folder();
    {
        // The inner block gives the connection back before the tools and the dispatcher need one.
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO workspace_memory_facts (workspace_id, scope, key, value_text, evidence_json) "
                      "VALUES (?1, 'governance', 'local_rbac_role', 'approver', '{}')",
                      {kb_->get_active_workspace_id()});
    }
    Json patch = run_tool("wrangle.propose_patch",
                          {{"dataset_id", "orders"}, {"patch", {{"sql", "SELECT count(*) FROM orders"}}}});
    ASSERT_EQ(patch["status"], "completed") << patch["last_error"];
    const auto patch_id = output_of(patch)["proposal"]["proposalId"];
    // Counts the facts that mark an executed patch. It goes from 0 to 1 on approval, and a second
    // execution would show as 2.
    const std::string executed = "SELECT count(*) FROM workspace_memory_facts WHERE scope = 'applied_patches' AND "
                                 "value_text = 'executed_sql_patch'";
    EXPECT_EQ(count(executed), 0);  // queued, not applied
    ok("decide_unified_proposal", approval_args(*runtime_->dispatcher, patch_id));
    EXPECT_EQ(count(executed), 1);
    // The repeated decision has to fail with a message, not pass without effect.
    EXPECT_FALSE(error("decide_unified_proposal", approval_args(*runtime_->dispatcher, patch_id)).empty());
    EXPECT_EQ(count(executed), 1);  // a second decision runs nothing

    // Defined after the patch has been applied, because this policy denies the very kind that the
    // patch was queued as.
    Json define = run_tool("policy.define", {{"policy_source_json", R"({"denyKinds":["sql_patch"]})"}});
    ASSERT_EQ(define["status"], "completed") << define["last_error"];
    const auto define_id = output_of(define)["proposal"]["proposalId"];
    ok("decide_unified_proposal", approval_args(*runtime_->dispatcher, define_id));
    // The LIKE ties the stored policy to the one approved: its evidence has to name the denied
    // kind.
    EXPECT_EQ(count("SELECT count(*) FROM workspace_memory_facts WHERE scope = 'governance_policies' AND "
                    "value_text = 'active_policy' AND evidence_json LIKE '%sql_patch%'"),
              1);
}

// An approved policy definition is the policy the gate then decides by; a masking proposal of the
// same kind carries no policy and leaves it in force; a revision that is not a policy is refused.
TEST_F(GovernanceTools, AnApprovedPolicyDefinitionGatesLaterChanges) {
    // Takes the proposal from the tool's own output and approves it as a person would, through the
    // dispatcher.
    auto approve = [&](const Json& view) {
        const auto id = output_of(view)["proposal"]["proposalId"];
        return ok("decide_unified_proposal", approval_args(*runtime_->dispatcher, id));
    };
    // The baseline: with no policy in force the dashboard is queued, so the later denial is the
    // work of the approved definition.
    ASSERT_EQ(run_tool("dashboard.auto", Json::object())["status"], "completed");
    Json define = run_tool("policy.define", {{"policy_source_json", R"({"denyKinds":["dashboard_spec"]})"}});
    ASSERT_EQ(define["status"], "completed") << define["last_error"];
    ASSERT_EQ(run_tool("dashboard.auto", Json::object())["status"], "completed");  // queued, not yet in force
    approve(define);
    EXPECT_EQ(run_tool("dashboard.auto", Json::object())["last_error"], "policy_deny: kind 'dashboard_spec' denied by policy");
    // The policy's id is made from the proposal's, so a proposal numbered 7 becomes policy_p7.
    EXPECT_EQ(ok("list_agent_policies")[0]["policyId"], "policy_p" + output_of(define)["proposal"]["proposalId"].dump());

    // Queued under the same kind as policy.define, "governance_rule". Applying it must go by its
    // content, or approving a masking rule would replace the policy.
    Json masking = run_tool("pii.propose_masking", {{"dataset_id", "d"}});
    ASSERT_EQ(masking["status"], "completed") << masking["last_error"];
    approve(masking);
    EXPECT_EQ(run_tool("dashboard.auto", Json::object())["last_error"], "policy_deny: kind 'dashboard_spec' denied by policy");

    // An empty policy is valid when queued; the revision below then turns the proposal into
    // something that is not a policy.
    Json edited = run_tool("policy.define", {{"policy_source_json", "{}"}});
    const auto edited_id = output_of(edited)["proposal"]["proposalId"];
    // denyKinds becomes a string where a list is needed. The revision itself is accepted, and the
    // refusal comes when the proposal is decided.
    ok("revise_unified_proposal", {{"input", {{"proposalId", edited_id}, {"beforeJson", "{}"},
                                              {"proposedJson", R"({"policy":{"denyKinds":"all"}})"}, {"afterPreviewJson", "{}"},
                                              {"revisionIndex", 1}}}});
    const std::string refused =
        error("decide_unified_proposal", approval_args(*runtime_->dispatcher, edited_id));
    EXPECT_EQ(refused.rfind("policy_parse: invalid json policy source: ", 0), 0u) << refused;
    // The earlier policy still denies the dashboard, so the refused approval has neither replaced
    // nor removed it.
    EXPECT_EQ(run_tool("dashboard.auto", Json::object())["last_error"], "policy_deny: kind 'dashboard_spec' denied by policy");
}

}  // namespace
}  // namespace varnoth::testing
