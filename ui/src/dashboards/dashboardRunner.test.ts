import { describe, expect, it } from "vitest";
import type { QueryResult } from "../charts/resultProfile";
import { DashboardRunner, failureKind, fitChart, type RunJob } from "./dashboardRunner";
import type { Widget } from "./dashboardDoc";

const SCHEMA = { engine_kind: "duckdb", tables: [{ name: "sales", columns: [{ name: "region" }, { name: "amount" }] }] };
const ROWS: QueryResult = { columns: ["region", "amount"], rows: [["north", 10], ["south", 20]], row_count: 2 };

// A back end with a real widget cache, saved queries and a guardrail that refuses DROP.
function backEnd(saved: Record<number, string> = {}) {
  const cache = new Map<string, string>();
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const invoke = (async (name: string, args: Record<string, unknown> = {}) => {
    calls.push({ name, args });
    switch (name) {
      case "get_schema_info": return SCHEMA;
      case "validate_sql_plan": return /drop/i.test(String(args.sql)) ? { valid: false, error_code: "invalid_sql", user_hint: "Only SELECT" } : { valid: true };
      case "sql_lab_get_saved_query": return saved[Number(args.id)] ? { sql_text: saved[Number(args.id)] } : null;
      case "get_dashboard_widget_result_cache": {
        const text = cache.get(`${args.widgetId}|${args.sqlHash}|${args.schemaSignature}`);
        return text ? { result_json: text } : null;
      }
      case "upsert_dashboard_widget_result_cache": cache.set(`${args.widgetId}|${args.sqlHash}|${args.schemaSignature}`, String(args.resultJson)); return null;
      default: return null;
    }
  }) as never;
  return { invoke, calls, cache };
}

function countingJob(delay = 5) {
  const state = { submitted: 0, inFlight: 0, peak: 0, sqls: [] as string[] };
  const job: RunJob = async (sql) => {
    state.submitted++;
    state.sqls.push(sql);
    state.inFlight++;
    state.peak = Math.max(state.peak, state.inFlight);
    await new Promise((r) => setTimeout(r, delay));
    state.inFlight--;
    if (/boom/.test(sql)) throw new Error("Binder Error: boom");
    return ROWS;
  };
  return { job, state };
}

const widget = (id: string, sql: string, extra: Partial<Widget> = {}): Widget => ({ id, sql, chartType: "bar", title: id, ...extra });

describe("dashboard runner", () => {
  it("runs at most eight of twenty widgets at once and fills every one", async () => {
    const { invoke } = backEnd();
    const { job, state } = countingJob();
    const widgets = Array.from({ length: 20 }, (_, i) => widget(`w${i}`, `SELECT region, amount FROM sales WHERE ${i} = ${i}`));
    const out = await new DashboardRunner().run(widgets, { invoke, runJob: job });
    expect(state.peak).toBe(8);
    expect(state.submitted).toBe(20);
    expect(out.widgets.every((w) => w.queryResult && !w.loading && !w.error)).toBe(true);
  });

  it("serves an unchanged re-run from the cache, and a case-only SQL change misses it", async () => {
    const { invoke, calls } = backEnd();
    const { job, state } = countingJob(0);
    const runner = new DashboardRunner();
    const widgets = [widget("a", "SELECT region, amount FROM sales"), widget("b", "SELECT region, amount FROM sales WHERE region = 'north'")];
    await runner.run(widgets, { invoke, runJob: job });
    expect(state.submitted).toBe(2);
    const again = await runner.run(widgets, { invoke, runJob: job });
    expect(state.submitted).toBe(2);
    expect(again.cacheHits).toBe(2);
    expect(calls.filter((c) => c.name === "record_lineage_event" && c.args.stage === "query_executed").map((c) => JSON.parse(String(c.args.payloadJson)).cache_hit)).toEqual([false, false, true, true]);
    // 'north' and 'NORTH' are different queries: the second must not read the first one's rows.
    const changed = [widgets[0], { ...widgets[1], sql: "SELECT region, amount FROM sales WHERE region = 'NORTH'" }];
    const third = await runner.run(changed, { invoke, runJob: job });
    expect(third.cacheHits).toBe(1);
    expect(state.sqls[state.sqls.length - 1]).toContain("'NORTH'");
  });

  it("fails only the widget whose saved query was deleted, and reports it once", async () => {
    const { invoke } = backEnd({ 7: "SELECT region, amount FROM sales;" });
    const { job } = countingJob(0);
    const lines: string[] = [];
    const widgets = [
      widget("live", "", { saved_sql_lab_id: 7 }),
      widget("gone", "SELECT 1", { saved_sql_lab_id: 9 }),
      widget("gone2", "", { saved_sql_lab_id: 9 }),
      widget("plain", "SELECT region, amount FROM sales"),
    ];
    const out = await new DashboardRunner().run(widgets, { invoke, runJob: job, report: (l) => lines.push(l) });
    expect(out.widgets.map((w) => w.error ?? "ok")).toEqual(["ok", "Resolve failed: Saved SQL #9 not found", "Resolve failed: Saved SQL #9 not found", "ok"]);
    expect(lines[0]).toBe("Some dashboard widgets reference missing SQL Lab queries (#9). Those widgets were skipped; edit widgets to relink or remove stale references.");
    expect(lines[1]).toMatch(/^Dashboard refresh completed with 2 failed widget\(s\) \(resolve: 2, guardrail: 0, execution: 0\)\. Check widget errors for details\. Examples -> resolve: gone, gone2$/);
  });

  it("reports saved queries edited since the widget was added, blanks and semicolons aside", async () => {
    const { invoke } = backEnd({ 1: "SELECT region,\n  amount FROM sales;", 2: "SELECT amount FROM sales" });
    const lines: string[] = [];
    await new DashboardRunner().run(
      [widget("same", "SELECT region, amount FROM sales", { saved_sql_lab_id: 1 }), widget("edited", "SELECT region FROM sales", { saved_sql_lab_id: 2 }), widget("edited too", "SELECT 1", { saved_sql_lab_id: 2 })],
      { invoke, runJob: countingJob(0).job, report: (l) => lines.push(l) },
    );
    expect(lines).toEqual(["Some SQL Lab-linked dashboard widgets changed since they were added (#2 (edited)). Refresh used the latest saved SQL text."]);
  });

  it("sorts failures into guardrail, execution and empty SQL without stopping the others", async () => {
    const { invoke } = backEnd();
    const { job } = countingJob(0);
    const out = await new DashboardRunner().run(
      [widget("g", "DROP TABLE sales"), widget("x", "SELECT boom FROM sales"), widget("e", "   "), widget("ok", "SELECT region, amount FROM sales")],
      { invoke, runJob: job },
    );
    expect(out.widgets.map((w) => w.error ?? "ok")).toEqual(["invalid_sql: Only SELECT", "Binder Error: boom", "Empty SQL after resolve", "ok"]);
    expect(out.widgets.map((w) => failureKind(w.error ?? ""))).toEqual(["guardrail", "execution", "execution", "execution"]);
  });

  it("clears the previous schema's cache when the schema changes, and stops on cancel", async () => {
    const { invoke, calls } = backEnd();
    const runner = new DashboardRunner();
    await runner.run([widget("a", "SELECT 1")], { invoke, runJob: countingJob(0).job });
    const changed = (async (name: string, args?: Record<string, unknown>) => (name === "get_schema_info" ? Promise.reject("no engine") : (invoke as (n: string, a?: unknown) => Promise<unknown>)(name, args))) as never;
    await runner.run([widget("a", "SELECT 1")], { invoke: changed, runJob: countingJob(0).job });
    expect(calls.filter((c) => c.name === "clear_dashboard_widget_result_cache")).toHaveLength(1);
    let asked = 0;
    const out = await runner.run(Array.from({ length: 12 }, (_, i) => widget(`c${i}`, `SELECT ${i}`)), { invoke, runJob: countingJob(1).job, cancelRequested: () => ++asked > 8 });
    expect(out.cancelled).toBe(true);
    expect(out.widgets.filter((w) => w.error === "Dashboard run cancelled").length).toBeGreaterThan(0);
  });
});

describe("fitting a chart to a widget's result", () => {
  it.each([
    ["one cell", { columns: ["total"], rows: [[42]] }, "pie", { x: "total", y: [] }, "Current total is 42.", ""],
    ["empty", { columns: ["region", "amount"], rows: [] }, "bar", { x: "region", y: ["amount"] }, "", "No rows returned; story is based on schema/profile fallback."],
    ["categories", ROWS, "pie", { x: "region", y: ["amount"] }, "", ""],
    ["time series", { columns: ["day", "sales"], rows: [["2024-01-01", 1], ["2024-01-02", 2], ["2024-01-03", 3]] }, "line", { x: "day", y: ["sales"] }, "Trend view selected to highlight change over time.", ""],
  ])("%s", (_, result, asked, axis, soWhat, caveat) => {
    const fitted = fitChart(widget("w", "SELECT 1", { chartType: asked, title: "T" }), result as QueryResult);
    expect(fitted.axisSpec).toEqual(axis);
    expect(fitted.story?.soWhat).toBe(soWhat);
    expect(fitted.story?.caveats).toBe(caveat);
    expect(fitted.story?.whatItRepresents).toBe(`T (${fitted.chartType})`);
  });
});
