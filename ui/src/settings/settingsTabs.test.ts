import { describe, expect, it } from "vitest";
import { profileCalls, onboardingOpens } from "../onboarding/onboarding";
import { issuerName, lastActive } from "./identityText";
import { catalogSummary } from "./LakehouseTab";
import { budgetLine } from "./usage";

describe("identity tab texts", () => {
  it.each([
    ["https://accounts.google.com", "Google"],
    ["https://login.microsoftonline.com/common/v2.0", "Microsoft"],
    ["https://github.com/", "GitHub"],
    ["https://sso.example.com", "https://sso.example.com"],
  ])("issuer %s shows as %s", (issuer, name) => expect(issuerName(issuer)).toBe(name));

  const now = Date.parse("2026-03-10T12:00:00Z");
  it.each([
    ["2026-03-10T11:59:30Z", "just now"],
    ["2026-03-10T11:20:00Z", "40 min ago"],
    ["2026-03-10T09:00:00Z", "3 hr ago"],
    ["2026-03-09T10:00:00Z", "1 day ago"],
    ["2026-03-01T12:00:00Z", "9 days ago"],
    [null, ""],
  ])("last active %s reads %s", (at, text) => expect(lastActive(at, now)).toBe(text));
});

describe("budget status line", () => {
  it("shows the cost with four decimals against the budget with two, and the session's calls", () => {
    expect(budgetLine({ today_estimated_cost_usd: 0.01234, daily_budget_usd: 10, session_calls: 3, per_session_max_calls: 100, hard_limit_reached: false })).toBe("Today: $0.0123 of $10.00 · Session calls: 3 / 100");
    expect(budgetLine(null)).toBeNull();
  });
});

describe("lakehouse catalog summaries", () => {
  it.each([
    [{ name: "g", kind: "glue", config_json: '{"region":"us-east-1"}' }, "region: us-east-1"],
    [{ name: "g", kind: "glue", config_json: '{"region":"eu-west-1","catalog_id":"123"}' }, "region: eu-west-1 · 123"],
    [{ name: "u", kind: "unity", config_json: '{"workspace_url":"https://dbc.example"}' }, "https://dbc.example"],
    [{ name: "b", kind: "biglake", config_json: '{"project_id":"p","location":"us-central1","catalog_id":"c"}' }, "p / us-central1 / c"],
  ] as const)("%j → %s", (config, text) => expect(catalogSummary(config as never)).toBe(text));
});

describe("onboarding", () => {
  const ws = { id: "ws1", name: "Default", colorHex: "#10B981", environmentLabel: "prod" };
  it.each([
    [{ displayName: "", email: "", workspaceName: "Default" }, []],
    [{ displayName: "Ada", email: "", workspaceName: "Default" }, [["update_user_identity", { displayName: "Ada", email: null }]]],
    [{ displayName: "", email: "", workspaceName: " Finance " }, [["rename_workspace", { workspaceId: "ws1", name: "Finance", colorHex: "#10B981", environmentLabel: "prod" }]]],
    [{ displayName: "", email: "", workspaceName: "  " }, []],
  ])("profile %j sends %j", (form, calls) => expect(profileCalls(form, ws)).toEqual(calls));

  it.each([
    [true, 0, null, true],
    [true, 3, null, false],
    [true, 0, "1", false],
    [false, 0, null, false],
  ])("ready %s, %i tables, dismissed %s → opens %s", (ready, tables, dismissed, opens) => expect(onboardingOpens(ready, tables, dismissed)).toBe(opens));
});
