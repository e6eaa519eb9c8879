import { describe, expect, it, vi } from "vitest";
import { loadHomeLists } from "./homeData";
import { EMPTY_LISTS, greeting, homeCounts, primaryAction, recentSources, recordTime, resumeCards, stageSignals, summaryLine, timeAgo, type HomeLists } from "./homeSummary";

const lists = (over: Partial<HomeLists>): HomeLists => ({ ...EMPTY_LISTS, ...over });
const runs = (...statuses: string[]) => statuses.map((status, i) => ({ id: `r${i}`, status }));

describe("Home counts and texts", () => {
  it("with no connections offers Connect data and a quiet summary", () => {
    const c = homeCounts(EMPTY_LISTS);
    expect(primaryAction(c)).toMatchObject({ label: "Connect data", target: "connect" });
    expect(summaryLine(c)).toBe("Everything looks quiet.");
  });

  it("one connection, 2 failed and 3 successful runs", () => {
    const c = homeCounts(lists({ connections: [{ profile_id: "p" }], runs: runs("FAILED", "error", "succeeded", "Success", "ok", "running") }));
    expect(c).toMatchObject({ connections: 1, recentFailedRuns: 2, recentSuccessRuns: 3 });
    expect(summaryLine(c)).toBe("2 issues need attention. 1 source ready · 5 runs today.");
    expect(primaryAction(c)).toMatchObject({ label: "Ask a question", target: "explore" });
    expect(stageSignals(c).operate).toEqual({ primary: "2 failed runs", tone: "attention", badge: "2" });
    // Runs the quality gate blocked are not a quiet workspace.
    const blocked = homeCounts(lists({ runs: runs("blocked", "stub_failed", "succeeded") }));
    expect(blocked).toMatchObject({ recentFailedRuns: 2, recentSuccessRuns: 1 });
    expect(summaryLine(blocked)).toBe("2 issues need attention. 3 runs today.");
    expect(stageSignals(c).wrangle).toEqual({ primary: "No builds yet", secondary: "2 failed", tone: "attention", badge: undefined });
  });

  it("counts only the 60 latest runs", () => {
    expect(homeCounts(lists({ runs: runs(...Array(60).fill("ok"), "failed") })).recentFailedRuns).toBe(0);
  });

  it("signals per stage with plurals, tones and badges", () => {
    const zero = stageSignals(homeCounts(EMPTY_LISTS));
    expect(zero.connect).toEqual({ primary: "0 sources", tone: "muted", badge: undefined });
    expect(zero.profile.primary).toBe("No tables yet");
    expect(zero.quality.primary).toBe("No rules yet");
    expect(zero.publish.primary).toBe("Nothing saved yet");
    expect(zero.operate).toMatchObject({ primary: "0 successful", tone: "muted" });
    const one = stageSignals(homeCounts(lists({ connections: [{}], datasets: [{}], dqRules: [{}], pipelines: [{}], dashboards: [{}], runs: runs("ok") })));
    expect(one.connect).toEqual({ primary: "1 source", tone: "healthy", badge: "1" });
    expect(one.profile.primary).toBe("1 dataset");
    expect(one.wrangle).toMatchObject({ primary: "1 build", tone: "healthy", secondary: undefined });
    expect(one.explore).toEqual({ primary: "0 saved", secondary: "1 dashboard", tone: "healthy", badge: "1" });
    expect(one.model).toEqual({ primary: "1 organized", tone: "healthy" });
    expect(one.operate).toEqual({ primary: "1 successful", tone: "healthy", badge: undefined });
  });

  it.each([
    [new Date(2025, 0, 1, 11, 59), "Ada Lovelace", "Good morning, Ada"],
    [new Date(2025, 0, 1, 12, 0), null, "Good afternoon"],
    [new Date(2025, 0, 1, 17, 0), "  ", "Good evening"],
  ])("greets at %s", (now, name, text) => expect(greeting(now, name)).toBe(text));
});

describe("record times", () => {
  it.each([
    [1700000000000, 1700000000000],
    ["1700000000000", 1700000000000],
    ["2024-03-01T10:00:00Z", Date.parse("2024-03-01T10:00:00Z")],
    ["1000000000", undefined], // parsed as a date, which it is not
    ["2024", Date.parse("2024")],
    ["soon", undefined],
    ["", undefined],
    [null, undefined],
    [{}, undefined],
  ])("%j -> %s", (value, time) => expect(recordTime(value)).toBe(time));

  it.each([
    [30_000, false, "just now"], [5 * 60_000, false, "5m ago"], [3 * 3_600_000, false, "3h ago"],
    [10 * 86_400_000, false, "10d ago"], [6 * 86_400_000, true, "6d ago"], [15 * 86_400_000, true, "2w ago"],
  ])("%s ms ago (weeks %s) reads %s", (age, weeks, text) => expect(timeAgo(1e12 - age, 1e12, weeks)).toBe(text));
});

describe("resume cards and recent sources", () => {
  it("sorts newest first, puts cards without a time last, and keeps 6", () => {
    const cards = resumeCards(lists({
      dashboards: [{ collection_id: "d1" }, { collection_id: "d2", name: "Revenue", created_at: "2024-01-02T00:00:00Z" }, { collection_id: "d3", created_at: 9e12 }],
      savedQuestions: [{ id: "q1", updated_at: 1_800_000_000_000 }],
      runs: [{ id: "r1", created_at: "1700000000000", status: "failed", pipeline_id: "orders" }, { run_id: "r2", created_at: 1 }],
      drafts: [{ id: "n1", intent: "x".repeat(100), kind: "pipeline", created_at: 1_750_000_000_000 }],
      datasets: [{ datasetId: "ds1", updatedAt: 1_600_000_000_000 }, { datasetId: "ds2", name: "orders" }],
    }));
    expect(cards.map((c) => c.id)).toEqual(["q1", "n1", "d2", "r1", "ds1", "r2"]);
    expect(cards.find((c) => c.id === "r1")).toMatchObject({ kind: "pipeline", title: "orders", stage: "wrangle", meta: "failed" });
    expect(cards.find((c) => c.id === "n1")!.title).toHaveLength(72);
    expect(resumeCards(lists({ dashboards: [{ collection_id: "d1" }], datasets: [{}] })).map((c) => c.title)).toEqual(["Untitled dashboard", "Untitled table"]);
  });

  it("carries a saved question's SQL to open it in the SQL tab", () => {
    expect(resumeCards(lists({ savedQuestions: [{ question_id: "q9", title: "Top", sql_text: "SELECT 1" }] }))[0]).toMatchObject({ id: "q9", kind: "query", sql: "SELECT 1" });
  });

  it("lists at most 3 sources, most recently used first, with fallback names", () => {
    const sources = recentSources([
      { profile_id: "a", label: "Warehouse", provider: "postgres", last_used_at: "2024-01-01T00:00:00Z" },
      { profile_id: "b" },
      { label: "", provider: "csv", last_used_at: 1_800_000_000_000 },
      { profile_id: "d", label: "Lake", last_used_at: 1_750_000_000_000 },
    ]);
    expect(sources.map((s) => s.name)).toEqual(["Untitled source", "Lake", "Warehouse"]);
  });
});

describe("Home reads", () => {
  it("a failing or missing command counts as an empty list", async () => {
    const call = vi.fn(async (name: string) => {
      if (name === "list_catalog_datasets") return [{ datasetId: "a" }, "junk"];
      if (name === "list_saved_questions") return JSON.stringify([{ id: "q" }]);
      if (name === "list_dq_rules") throw "Command list_dq_rules not found";
      return undefined;
    });
    const read = await loadHomeLists(call);
    expect(read.datasets).toEqual([{ datasetId: "a" }]);
    expect(read.savedQuestions).toEqual([{ id: "q" }]);
    expect(read.dqRules).toEqual([]);
    expect(read.runs).toEqual([]);
    expect(call).toHaveBeenCalledWith("list_recent_pipeline_runs", { limit: 60 });
  });

  it("reads the drafts log one kind at a time, as the command requires, newest of any kind first", async () => {
    const call = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      if (name !== "list_recent_nl_drafts") return undefined;
      if (!args?.kind) throw "missing field `kind`";
      if (args.kind === "dq") return [{ draft_id: "dq1", kind: "dq", created_at: "2026-12-19 10:00:00" }];
      if (args.kind === "pipeline") return [{ draft_id: "p1", kind: "pipeline", created_at: "2026-12-19 11:30:00" }];
      return [];
    });
    const read = await loadHomeLists(call);
    expect(read.drafts.map((d) => d.draft_id)).toEqual(["p1", "dq1"]);
    expect(resumeCards(read)[0]).toMatchObject({ id: "p1", kind: "nl", time: Date.UTC(2026, 11, 19, 11, 30) });
  });
});
