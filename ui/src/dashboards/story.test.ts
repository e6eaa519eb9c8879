import { describe, expect, it } from "vitest";
import type { Widget } from "./dashboardDoc";
import { DashboardRunner } from "./dashboardRunner";
import { candidateWidget, connectionBullets, narrativeSource, pickCandidates, type InsightCandidate } from "./story";
import { generateStory, STORY_ENGINE_CHANGED } from "./storyRun";

const cand = (id: string, template: string, bindings: Record<string, string>, score = 0.5): InsightCandidate => ({ id, title: id, sql_template_id: template, bindings, confidence: { score } });

describe("story candidates", () => {
  it("orders by template, then confidence, and keeps six", () => {
    const list = [cand("k", "kpi_count_rows", {}, 0.9), cand("other", "x", {}, 1), cand("b1", "breakdown_dim_metric", {}, 0.2), cand("t1", "trend_time_metric", {}, 0.1), cand("b2", "breakdown_dim_metric", {}, 0.8), cand("t2", "trend_time_metric", {}, 0.7), cand("o2", "y", {}, 0)];
    expect(pickCandidates(list).map((c) => c.id)).toEqual(["t2", "t1", "b2", "b1", "k", "other"]);
  });

  it.each([
    [cand("a", "kpi_count_rows", { table: "my table" }), "duckdb", 'SELECT COUNT(*) AS count FROM "my table"', ["table"]],
    [cand("a", "trend_time_metric", { table: "t", time_col: 'day"x', metric_col: "amt" }), "postgres", 'SELECT "day""x" AS period, SUM("amt") AS value FROM "t" GROUP BY 1 ORDER BY 1 LIMIT 200', ["line", "area"]],
    [cand("a", "breakdown_dim_metric", { table: "ds.t", dim_col: "region", metric_col: "amt" }), "bigquery", "SELECT `region` AS dimension, SUM(`amt`) AS value FROM `ds.t` GROUP BY 1 ORDER BY 2 DESC LIMIT 25", ["bar", "pie", "area"]],
    [cand("a", "trend_time_metric", { table: "t" }), "duckdb", 'SELECT * FROM "t" LIMIT 50', ["table"]],
    [cand("a", "kpi_count_rows", {}), "duckdb", "SELECT 1", ["table"]],
  ])("writes SQL for %j on %s with quoted names", (c, engine, sql, charts) => {
    const w = candidateWidget(c, engine);
    expect(w.sql).toBe(sql);
    expect(charts).toContain(w.chartType);
  });
});

describe("story links and narrative", () => {
  const series = (title: string, table: string, rows: unknown[][]): Widget => ({ id: title, title, sql: "", chartType: "line", sourceTable: table, axisSpec: { x: "day", y: ["v"] }, queryResult: { columns: ["day", "v"], rows } });

  it("links widgets by table, x column, time shape and shared periods", () => {
    const a = series("A", "sales", [["2024-01-01", 1], ["2024-01-02", 2], ["2024-01-04", 3]]);
    const b = series("B", "sales", [["2024-01-02", 5], ["2024-01-03", 6], ["2024-01-05", 7]]);
    expect(connectionBullets([a, b])).toEqual([
      "A, B draw from the same table sales.",
      "A and B share the x column day.",
      "A, B are time series; read them together for trend alignment.",
      "A and B overlap in period 2024-01-02.",
    ]);
    expect(connectionBullets([a])).toEqual(["Add more charts or ask the assistant for a multi-widget dashboard to see cross-chart links."]);
  });

  it.each([[true, 2, "hybrid"], [true, 0, "llm"], [false, 3, "deterministic"]] as const)("model %s with %d links is %s", (answered, links, source) => {
    expect(narrativeSource(answered, links)).toBe(source);
  });

  it("generates nothing from candidates built for another engine", async () => {
    const lines: string[] = [];
    const asked: string[] = [];
    const invoke = (async (name: string) => void asked.push(name)) as never;
    const out = await generateStory({ candidates: [cand("a", "kpi_count_rows", { table: "t" })], sameEngine: () => false }, { invoke, say: (l) => lines.push(l), runner: new DashboardRunner(), runJob: async () => ({ columns: [], rows: [] }) });
    expect([out, lines, asked]).toEqual([null, [STORY_ENGINE_CHANGED], []]);
  });

  it("stops with the reasons when no candidate passes validation", async () => {
    const lines: string[] = [];
    const invoke = (async (name: string) => (name === "validate_sql_plan" ? { valid: false, error_code: "invalid_sql", user_hint: "unknown table" } : name === "get_schema_info" ? { engine_kind: "duckdb", tables: [{ name: "t" }] } : null)) as never;
    const out = await generateStory({ candidates: [cand("a", "kpi_count_rows", { table: "t" }), cand("b", "x", { table: "t" })], sameEngine: () => true }, { invoke, say: (l) => lines.push(l), runner: new DashboardRunner(), runJob: async () => ({ columns: [], rows: [] }) });
    expect(out).toBeNull();
    expect(lines).toEqual(["No story widgets passed SQL validation (2 candidates tried; a: invalid_sql: unknown table; b: invalid_sql: unknown table). Refresh context or simplify schema/dialect."]);
  });
});
