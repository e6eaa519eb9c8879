import { describe, expect, it } from "vitest";
import { cleanUpProposal, maskingProposal, policyDocument, policySource, profileProposal, queueKey, rejectionInput, revisionInput, selfHealingProposal, sqlGoalProposal, templateProposal } from "./decisionRules";

const NOW = 1_700_000_000_000;
const proposal = { proposalId: 7, kind: "sql_patch", title: "t", status: "pending", criticReasonsJson: '["x"]', costPreviewJson: '{"rows":1}' };

describe("queue keys", () => {
  it.each([
    ["j", null, "next"],
    ["k", null, "previous"],
    ["d", null, "diff"],
    ["a", null, "approve"],
    ["r", null, "reject"],
    ["x", null, null],
    ["a", { tagName: "INPUT" }, null],
    ["a", { tagName: "textarea" }, null],
    ["r", { tagName: "SELECT" }, null],
    ["a", { tagName: "DIV", isContentEditable: true }, null],
    ["a", { tagName: "BUTTON" }, "approve"],
  ])("%s on %j", (key, target, action) => {
    expect(queueKey({ key, target })).toBe(action);
  });

  it("leaves modified keys to the frame", () => {
    expect(queueKey({ key: "a", ctrlKey: true })).toBeNull();
  });
});

describe("decisions and revisions", () => {
  it.each([
    ["ui", "", "", { rejectionCategory: "risk", rejectionReasonText: "Rejected" }],
    ["keyboard", "cost", "  ", { rejectionCategory: "cost", rejectionReasonText: "Rejected from keyboard" }],
    ["ui", "quality", " too wide ", { rejectionCategory: "quality", rejectionReasonText: "too wide" }],
  ] as const)("rejects by %s with category %j and reason %j", (by, category, reason, expected) => {
    expect(rejectionInput(proposal, by, category, reason)).toEqual({ proposalId: 7, status: "rejected", decidedBy: by, ...expected });
  });

  it("revises with the latest revision's texts, naming it, and the proposal's critic and cost", () => {
    expect(revisionInput(proposal, { revisionIndex: 3, beforeJson: "{}", proposedJson: '{"a":1}', afterPreviewJson: '{"b":2}' })).toEqual({ proposalId: 7, revisionIndex: 3, beforeJson: "{}", proposedJson: '{"a":1}', afterPreviewJson: '{"b":2}', criticReasonsJson: '["x"]', costPreviewJson: '{"rows":1}' });
  });
});

describe("guided generators", () => {
  const parsed = (p: { proposedJson: string; costPreviewJson: string }) => ({ proposed: JSON.parse(p.proposedJson), cost: JSON.parse(p.costPreviewJson) });

  it.each([
    ["cast", "", { casts: [{ column: "posted_at", to_type: "STRING" }] }],
    ["rename", "posted", { reshapes: [{ op: "rename", column: "posted_at", new_name: "posted" }] }],
    ["drop", "", { reshapes: [{ op: "drop", column: "posted_at" }] }],
    ["fill_nulls", "unknown", { reshapes: [{ op: "fill_nulls", column: "posted_at", fill_value: "unknown" }] }],
  ] as const)("cleans up with %s", (action, value, patch) => {
    const p = cleanUpProposal("orders", action, "posted_at", value, NOW);
    expect(parsed(p).proposed).toEqual({ datasetId: "orders", patch });
    expect(p).toMatchObject({ requestId: `ui:sql_patch:${NOW}`, kind: "sql_patch", riskTier: "medium", priority: 70, owner: "ui", sourceTool: "workspace.ui" });
  });

  it("titles and prices the other generators", () => {
    const goal = "x".repeat(80);
    const cases = [
      [maskingProposal("orders", "email", "hash_sha256", NOW), "governance_rule", "PII masking: email → hash_sha256", "high", 2500],
      [templateProposal(goal, NOW), "execute_compute", `Pipeline template: ${"x".repeat(50)}`, "high", 120000],
      [selfHealingProposal(NOW), "pipeline_node", "Self-healing proposal (schema mismatch)", "high", 25000],
      [sqlGoalProposal(goal, NOW), "sql_patch", `SQL goal: ${"x".repeat(60)}`, "medium", 0],
      [profileProposal("orders", "nulls", NOW), "execute_compute", "Profile dataset orders", "medium", 0],
    ] as const;
    for (const [p, kind, title, risk, rows] of cases) {
      expect([p.kind, p.title, p.riskTier, p.priority, parsed(p).cost.rows]).toEqual([kind, title, risk, risk === "high" ? 90 : 70, rows]);
    }
    expect(sqlGoalProposal("g", NOW).sourceTool).toBe("workspace.ui.sql_analyst");
    expect(profileProposal("d", "g", NOW).sourceTool).toBe("workspace.ui.profiler");
  });
});

describe("policy as code", () => {
  it("writes the compiled document from the form", () => {
    expect(JSON.parse(policySource({ requireApprovalForWrites: true, maxToolCalls: "20", denyKinds: " execute_compute, sql_patch,,execute_compute" }))).toEqual({
      denyKinds: ["execute_compute", "sql_patch"], requireApprovalRiskTiers: ["low", "medium", "high"], ownerAllowlist: [],
    });
    expect(JSON.parse(policySource({ requireApprovalForWrites: false, maxToolCalls: "1", denyKinds: "" })).requireApprovalRiskTiers).toEqual([]);
  });

  it.each([["20", 20], ["0", null], ["abc", null], ["2.5", null]])("stores a ceiling of %s", (text, max) => {
    const out = policyDocument({ requireApprovalForWrites: true, maxToolCalls: text, denyKinds: "" });
    if (max === null) expect(out).toEqual({ error: "Max tool calls per session must be a whole number above 0." });
    else expect(JSON.parse((out as { json: string }).json).maxToolCallsPerSession).toBe(max);
  });
});
