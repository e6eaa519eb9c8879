// The policy runtime's table, the policy store and commands, and the impact simulation.
#include "proposals/policy_runtime.hpp"
#include "proposals_fixture.hpp"

namespace varnoth::testing {
namespace {

using proposals::check_policy;
using proposals::compile_policy;
using proposals::parse_policy_source;

// Several commands report a parse failure with this text: alone in the errors of policy_check and
// policy_simulate_impact, and behind `policy_compile_failed: ` in those of policy_define. A change
// of its wording breaks these checks together.
const std::string kParsePrefix = "policy_parse: invalid json policy source: ";

// A source ends in one of three ways. It does not parse, which leaves one diagnostic; it parses
// with complaints, which makes ok false but still fills in the normalized policy; or it is clean.
// A row tells the first from the others by `normalized`, and the last two apart by `diagnostics`.
TEST(PolicyRuntime, ReadsObjectsAndArraysStrictly) {
    struct Case {
        const char* label;
        const char* source;
        const char* normalized;  // nullptr: fails to parse
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {"empty object", "{}", R"({"denyKinds":[],"requireApprovalRiskTiers":[],"ownerAllowlist":[]})", {}},
        {"extra key dropped", R"({"maxToolCalls":3,"denyKinds":["drop"]})",
         R"({"denyKinds":["drop"],"requireApprovalRiskTiers":[],"ownerAllowlist":[]})", {}},
        {"entries kept as written", R"({"denyKinds":[" Drop ","drop","drop"],"ownerAllowlist":[""]})",
         R"({"denyKinds":[" Drop ","drop","drop"],"requireApprovalRiskTiers":[],"ownerAllowlist":[""]})", {}},
        {"blank entries", R"({"denyKinds":["  ",""],"requireApprovalRiskTiers":["high","\u3000"]})",
         R"({"denyKinds":["  ",""],"requireApprovalRiskTiers":["high","　"],"ownerAllowlist":[]})",
         {"deny_kinds contains empty value", "require_approval_risk_tiers contains empty value"}},
        {"array form", R"([["drop"]])", R"({"denyKinds":["drop"],"requireApprovalRiskTiers":[],"ownerAllowlist":[]})",
         {}},
        {"full array", R"([[],["high"],["ops"]])",
         R"({"denyKinds":[],"requireApprovalRiskTiers":["high"],"ownerAllowlist":["ops"]})", {}},
        {"null list", R"({"denyKinds":null})", nullptr, {}},
        {"number entry", R"({"denyKinds":[5]})", nullptr, {}},
        {"repeated key", R"({"denyKinds":[],"denyKinds":["x"]})", nullptr, {}},
        {"fourth element", R"([[],[],[],[]])", nullptr, {}},
        {"string root", R"("deny")", nullptr, {}},
        {"empty text", "", nullptr, {}},
        {"syntax error", R"({"denyKinds":[)", nullptr, {}},
        // A list spelt another way would be an empty one, so the policy would allow all.
        {"snake-case list", R"({"deny_kinds":["sql_patch"]})", nullptr, {}},
        {"capitalised list", R"({"DenyKinds":["sql_patch"],"maxToolCalls":3})", nullptr, {}},
        {"lower-case list", R"({"requireapprovalrisktiers":["high"]})", nullptr, {}},
        {"dashed list", R"({"owner-allowlist":["ops"]})", nullptr, {}},
    };
    for (const Case& c : cases) {
        const auto result = compile_policy(c.source);
        if (!c.normalized) {
            EXPECT_FALSE(result.ok) << c.label;
            ASSERT_EQ(result.diagnostics.size(), 1u) << c.label;
            EXPECT_EQ(result.diagnostics[0].rfind(kParsePrefix, 0), 0u) << c.label << ": " << result.diagnostics[0];
            // A failed parse gives an empty object and not a policy with three empty lists, so it
            // cannot be taken for what the source `{}` compiles to.
            EXPECT_EQ(result.normalized_policy, Json::object()) << c.label;
            continue;
        }
        EXPECT_EQ(result.normalized_policy.dump(), c.normalized) << c.label;
        EXPECT_EQ(result.diagnostics, c.diagnostics) << c.label;
        EXPECT_EQ(result.ok, c.diagnostics.empty()) << c.label;
    }
    EXPECT_EQ(compile_policy(R"({"denyKinds":null})").diagnostics[0],
              kParsePrefix + "invalid type: null, expected a sequence");
    EXPECT_EQ(compile_policy(R"({"denyKinds":[],"denyKinds":[]})").diagnostics[0],
              kParsePrefix + "duplicate field `denyKinds`");
    EXPECT_EQ(compile_policy(R"({"deny_kinds":["sql_patch"]})").diagnostics[0],
              kParsePrefix + "unknown field `deny_kinds`: it is spelt `denyKinds`");
    EXPECT_EQ(compile_policy(R"(7)").diagnostics[0], kParsePrefix + "invalid type: integer `7`, expected struct PolicyDocument");
}

// The rules run in the order kind, owner, risk tier, and the first that matches decides. The first
// row would break all three, and the answer gives the denied kind alone. Kinds and owners are
// compared with case, tiers without: `hIgH` meets `HIGH`, yet `OPS` is not `ops`.
TEST(PolicyRuntime, ChecksRulesInOrderWithTheirOwnCaseRules) {
    // parse_policy_source keeps the `""` that compile_policy would report, so a proposal with an
    // empty kind is denied by it.
    const auto policy = parse_policy_source(
        R"({"denyKinds":["drop",""],"requireApprovalRiskTiers":["HIGH"],"ownerAllowlist":["ops"]})");
    // With no ownerAllowlist the owner rule is off, so a proposal without an owner passes it.
    // Under the other policy the same missing owner is denied.
    const auto open = parse_policy_source(R"({"denyKinds":["Drop"],"requireApprovalRiskTiers":["HIGH"]})");
    struct Case {
        const proposals::PolicyDocument* policy;
        const char* kind;
        const char* tier;
        std::optional<std::string> owner;
        const char* decision;
        const char* reason;
    };
    const Case cases[] = {
        {&policy, "drop", "high", "intruder", "deny", "kind 'drop' denied by policy"},
        {&policy, "", "low", "ops", "deny", "kind '' denied by policy"},
        {&policy, "load", "high", std::nullopt, "deny", "owner not in allowlist"},
        {&policy, "load", "high", "OPS", "deny", "owner not in allowlist"},
        {&policy, "load", "high", "ops", "require_approval", "risk tier 'high' requires explicit human approval"},
        {&policy, "load", " high", "ops", "allow", "allowed by active policy"},
        {&open, "drop", "Hi\u0307gh", std::nullopt, "allow", "allowed by active policy"},
        {&open, "drop", "hIgH", std::nullopt, "require_approval", "risk tier 'hIgH' requires explicit human approval"},
        {&open, "Drop", "high", std::nullopt, "deny", "kind 'Drop' denied by policy"},
    };
    for (const Case& c : cases) {
        const auto d = check_policy(*c.policy, c.kind, c.tier, c.owner);
        EXPECT_EQ(d.decision, c.decision) << c.kind << "/" << c.tier;
        EXPECT_EQ(d.reasons, std::vector<std::string>{c.reason}) << c.kind << "/" << c.tier;
    }
}

using PolicyCommands = ProposalsTest;

TEST_F(PolicyCommands, StoreListsNewestFirstWithTiesByRowAndDeletesExactly) {
    // An upsert does not parse policyJson: text that is not JSON is stored like any other.
    // policy_define is the command that compiles first.
    const Json first = ok("upsert_agent_policy", {{"input", {{"policyId", "p1"}, {"name", "A"}, {"policyJson", "not json"}}}});
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"policyId", "name", "policyJson", "createdAt", "updatedAt"}));
    EXPECT_EQ(first["createdAt"], first["updatedAt"]);
    // Two saves within one second could carry the same stamp. Back-dating the row lets the next
    // upsert show that it keeps created_at and moves updated_at.
    exec("UPDATE agent_policies SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    const Json again = ok("upsert_agent_policy", {{"input", {{"policyId", "p1"}, {"name", "B"}, {"policyJson", "{}"}}}});
    EXPECT_EQ(again["createdAt"], "2020-01-01 00:00:00");
    EXPECT_EQ(again["name"], "B");
    EXPECT_GT(again["updatedAt"].get<std::string>(), "2020-01-01 00:00:00");

    // Three saved in one second: the one written last is listed (and active) first.
    for (const char* id : {"t1", "t2", "t3"})
        ok("upsert_agent_policy", {{"input", {{"policyId", id}, {"name", id}, {"policyJson", "{}"}}}});
    // One shared stamp for t1, t2 and t3 leaves their order to the tie rule alone. The expected
    // list is t3, t2, t1, p1.
    exec("UPDATE agent_policies SET updated_at = '2030-01-01 00:00:00' WHERE policy_id LIKE 't%'");
    const Json listed = ok("list_agent_policies");
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0]["policyId"], "t3");
    EXPECT_EQ(listed[1]["policyId"], "t2");
    EXPECT_EQ(listed[3]["policyId"], "p1");
    EXPECT_EQ(ok("list_agent_policies", {{"limit", 0}}).size(), 1u);
    EXPECT_EQ(ok("list_agent_policies", {{"limit", -4}}).size(), 1u);

    // Ids are matched with case, so `T1` finds nothing. The result tells whether a row was
    // removed, so the second delete of t1 gives false and no error.
    EXPECT_EQ(ok("delete_agent_policy", {{"policyId", "T1"}}), false);
    EXPECT_EQ(ok("delete_agent_policy", {{"policyId", "t1"}}), true);
    EXPECT_EQ(ok("delete_agent_policy", {{"policyId", "t1"}}), false);

    // The limit is inclusive: 262,144 bytes are stored and one more is refused.
    ok("upsert_agent_policy", {{"input", {{"policyId", ""}, {"name", ""}, {"policyJson", bytes(kLimit)}}}});
    EXPECT_EQ(error("upsert_agent_policy", {{"input", {{"policyId", "x"}, {"name", "n"}, {"policyJson", bytes(kLimit + 1)}}}}),
              size_error("agent_policies.policy_json", kLimit + 1));
    EXPECT_EQ(error("upsert_agent_policy", {{"input", {{"name", "n"}}}}),
              "invalid args `input` for command `upsert_agent_policy`: missing field `policyId`");

    // The recursive query makes 230 rows, which with the four left from above gives 234. That is
    // more than the default of 100 and the cap of 200, so the sizes below come from the limits and
    // not from the data.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230) "
         "INSERT INTO agent_policies (policy_id, name, policy_json) SELECT 'bulk' || i, 'n', '{}' FROM n");
    EXPECT_EQ(ok("list_agent_policies").size(), 100u);
    EXPECT_EQ(ok("list_agent_policies", {{"limit", 1000}}).size(), 200u);
}

TEST_F(PolicyCommands, CompileDefineAndCheck) {
    const Json compiled = ok("policy_compile", {{"input", {{"policySourceJson", "{}"}}}});
    EXPECT_EQ(compiled.dump(),
              R"({"ok":true,"diagnostics":[],"normalizedPolicy":{"denyKinds":[],"requireApprovalRiskTiers":[],"ownerAllowlist":[]}})");
    // A source that does not parse is still a successful policy_compile call, with the failure
    // told by ok. policy_define and policy_check answer such a source with an error.
    const Json broken = ok("policy_compile", {{"input", {{"policySourceJson", "{"}}}});
    EXPECT_EQ(broken["ok"], false);
    EXPECT_EQ(broken["normalizedPolicy"], Json::object());

    // The odd spacing and the extra key show what is saved: the source as given, not the
    // normalized form, which would have lost both.
    const std::string odd = "{ \"denyKinds\" : [\"drop\"],  \"maxToolCalls\": 4 }";
    const Json defined =
        ok("policy_define", {{"input", {{"policyId", "p"}, {"name", "n"}, {"policySourceJson", odd}}}});
    EXPECT_EQ(defined["policyJson"], odd);
    EXPECT_EQ(error("policy_define", {{"input", {{"policyId", "q"}, {"name", "n"},
                                                 {"policySourceJson", R"({"denyKinds":[" "],"requireApprovalRiskTiers":[""]})"}}}}),
              "policy_compile_failed: deny_kinds contains empty value; require_approval_risk_tiers contains empty value");
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_policies"), 1);

    const Json decided = ok("policy_check", {{"input", {{"policySourceJson", R"({"ownerAllowlist":["ops"]})"},
                                                        {"kind", "k"}, {"riskTier", "low"}, {"owner", nullptr}}}});
    EXPECT_EQ(decided.dump(), R"({"decision":"deny","reasons":["owner not in allowlist"]})");
    EXPECT_EQ(error("policy_check", {{"input", {{"policySourceJson", "{}"}, {"kind", "k"}}}}),
              "invalid args `input` for command `policy_check`: missing field `riskTier`");
    // `[1]` is the array form with a number where the list of denied kinds belongs. owner is left
    // out without complaint, so unlike riskTier it is optional.
    EXPECT_EQ(error("policy_check", {{"input", {{"policySourceJson", "[1]"}, {"kind", "k"}, {"riskTier", "r"}}}}),
              kParsePrefix + "invalid type: integer `1`, expected a sequence");

    // The compile comes before the knowledge base; a clean policy then needs it.
    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("policy_define", {{"input", {{"policyId", "p"}, {"name", "n"}, {"policySourceJson", "{"}}}}).rfind(
                  "policy_compile_failed: " + kParsePrefix, 0),
              0u);
    EXPECT_EQ(error("policy_define", {{"input", {{"policyId", "p"}, {"name", "n"}, {"policySourceJson", "{}"}}}}),
              "Knowledge base not initialized");
    EXPECT_EQ(error("policy_simulate_impact", {{"input", {{"policySourceJson", "{}"}}}}), "Knowledge base not initialized");
}

TEST_F(PolicyCommands, SimulationCountsEveryStatusOfTheQueue) {
    auto simulate = [](const Json& input) { return ok("policy_simulate_impact", {{"input", input}}); };
    EXPECT_EQ(simulate({{"policySourceJson", "{}"}}).dump(),
              R"({"totalExamined":0,"denyCount":0,"requireApprovalCount":0,"allowCount":0})");

    // Status turns with i % 3, so about a third of the rows are pending, and a total of 1000 is
    // reached only if approved and rejected ones are examined too. The tier is stored as `High`
    // against `high` in the policy, which needs the comparison without case.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
         "INSERT INTO unified_proposals (request_id, kind, title, risk_tier, owner, status) "
         "SELECT 'r' || i, CASE WHEN i % 5 = 0 THEN 'drop' ELSE 'load' END, 't', "
         "CASE WHEN i % 2 = 0 THEN 'High' ELSE 'low' END, CASE WHEN i % 3 = 0 THEN NULL ELSE 'ops' END, "
         "CASE i % 3 WHEN 0 THEN 'pending' WHEN 1 THEN 'approved' ELSE 'rejected' END FROM n");
    const std::string policy = R"({"denyKinds":["drop"],"requireApprovalRiskTiers":["high"]})";
    // 5000 is cut to 1000. Which 1000 of the 1100 rows are taken is left open here, so the three
    // counts are only checked to add up.
    const Json all = simulate({{"policySourceJson", policy}, {"limit", 5000}});
    EXPECT_EQ(all["totalExamined"], 1000);
    EXPECT_EQ(all["denyCount"].get<int>() + all["requireApprovalCount"].get<int>() + all["allowCount"].get<int>(), 1000);
    EXPECT_EQ(simulate({{"policySourceJson", policy}})["totalExamined"], 200);
    EXPECT_EQ(simulate({{"policySourceJson", policy}, {"limit", 0}})["totalExamined"], 1);

    // Over the whole table: 220 drops; of the 880 loads, 440 high.
    exec("DELETE FROM unified_proposals WHERE proposal_id > 1000");
    // With 1000 rows left the sample is the whole table, so the counts are fixed. Every fifth row
    // is a drop, 200 in all; of the 800 loads the even half, 400, is `High` and needs approval,
    // and 400 are allowed. High drops count as denied, since the kind is judged first.
    const Json counted = simulate({{"policySourceJson", policy}, {"limit", 1000}});
    EXPECT_EQ(counted.dump(), R"({"totalExamined":1000,"denyCount":200,"requireApprovalCount":400,"allowCount":400})");
    // Proposals without an owner are denied by an allowlist.
    const Json owners = simulate({{"policySourceJson", R"({"ownerAllowlist":["ops"]})"}, {"limit", 1000}});
    // owner is NULL where i divides by 3, which 333 of the numbers up to 1000 do.
    EXPECT_EQ(owners["denyCount"], 333);
    EXPECT_EQ(error("policy_simulate_impact", {{"input", {{"policySourceJson", "[]x"}}}}).rfind(kParsePrefix, 0), 0u);
    EXPECT_NE(error("policy_simulate_impact", {{"input", {{"policySourceJson", "{}"}, {"limit", 2.5}}}})
                  .find("invalid args `input`"),
              std::string::npos);
}

}  // namespace
}  // namespace varnoth::testing
