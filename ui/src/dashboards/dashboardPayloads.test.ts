import { describe, expect, it } from "vitest";
import { DEFAULT_LOOK, normalizeConfig } from "./dashboardDoc";
import { accentError, dashboardProposalInput, newestFirst, snapshotDiff, snapshotLabel, widgetCount } from "./dashboardPayloads";

const doc = (createdAt: number, extra: object = {}) =>
  normalizeConfig({ meta: { name: "", description: "" }, widgets: [{ id: "w1", sql: "SELECT 1", title: "One", queryResult: { columns: ["a"], rows: [[1]] }, ...extra }] }, DEFAULT_LOOK, createdAt);

describe("queueing a dashboard for approval", () => {
  it("keys the request by the stored document, whatever its creation time or run state", () => {
    const a = dashboardProposalInput(doc(1));
    const b = dashboardProposalInput(doc(2, { loading: true }));
    expect(a.requestId).toMatch(/^dashboard-spec:\d+$/);
    expect(b.requestId).toBe(a.requestId);
    expect(dashboardProposalInput(doc(1, { sql: "SELECT 2" })).requestId).not.toBe(a.requestId);
    expect(a).toMatchObject({ kind: "dashboard_spec", title: "Publish dashboard: Dashboard layout", riskTier: "medium", priority: 75, owner: "dashboard.ui", sourceTool: "dashboard.queue_for_approval", criticReasonsJson: "[]" });
    expect(JSON.parse(a.proposedJson).widgets[0]).not.toHaveProperty("queryResult");
    expect(JSON.parse(a.afterPreviewJson)).toEqual({ widgetCount: 1, themeMode: "light", palette: "dark" });
    expect(JSON.parse(a.costPreviewJson)).toEqual({ estimatedArtifacts: { dashboards: 1, layoutSnapshots: 1 }, notes: "Approval persists a saved dashboard plus an immutable layout snapshot." });
  });
});

describe("snapshot diff", () => {
  it("compares re-printed configurations line by line at equal positions", () => {
    expect(snapshotDiff('{"a":1,"b":[1]}', '{"a":2}')).toEqual([" {", '-  "a": 1,', '+  "a": 2', '-  "b": [', "+}", "-    1", "+", "-  ]", "+", "-}", "+"]);
    expect(snapshotDiff("{}", "{}")).toEqual([" {}"]);
  });

  it("labels a snapshot by its id's first ten characters and its time", () => {
    expect(snapshotLabel({ snapshot_id: "snap_0123456789abc", created_at: "2026-01-02 03:04:05" })).toBe("snap_01234… · 2026-01-02 03:04:05");
  });
});

describe("widget editor and saved lists", () => {
  it.each([["#A1b2C3", null], ["", null], ["#abc", "Use #RRGGBB"], ["red", "Use #RRGGBB"], ["#1234567", "Use #RRGGBB"]])("accent %s", (value, error) => {
    expect(accentError(value)).toBe(error);
  });

  it("counts widgets of any stored shape and lists the newest first", () => {
    expect([JSON.stringify([{}, {}]), JSON.stringify({ widgets: [{}] }), "{}", "not json"].map((configuration) => widgetCount({ id: 1, name: "x", configuration }))).toEqual([2, 1, 0, 0]);
    const list = [{ id: 1, name: "old", created_at: "2026-01-01 00:00:00" }, { id: 2, name: "new", created_at: "2026-03-01 00:00:00" }, { id: 3, name: "undated" }];
    expect(newestFirst(list).map((d) => d.name)).toEqual(["new", "old", "undated"]);
  });
});
