import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../ask/queryJob";
import { notifications } from "../notify/notificationQueue";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { fakeClock } from "../testing/fakeClock";
import { heldAnswers } from "../testing/heldAnswers";
import { DashboardRunner, screenJobSession } from "./dashboardRunner";
import { DashboardStore } from "./dashboardStore";
import { runInStore } from "./runInStore";
import { generateStory } from "./storyRun";

// A back end whose query jobs end with `status`.
function backEnd(status: object) {
  const invoke = vi.fn(async (name: string, _args?: Record<string, unknown>) => {
    switch (name) {
      case "get_schema_info": return { engine_kind: "duckdb", tables: [{ name: "t", columns: [{ name: "n" }] }] };
      case "validate_sql_plan": return { valid: true };
      case "submit_query_execution_job": return { job_id: "j1" };
      case "get_query_execution_result": return status;
      default: return null;
    }
  });
  return { invoke, submitted: () => invoke.mock.calls.filter(([n]) => n === "submit_query_execution_job").map(([, a]) => a) };
}

afterEach(() => vi.restoreAllMocks());

describe("the Dashboards screen's own runs", () => {
  it("send the frame's session epoch and warn of a job that timed out, as Ask does", async () => {
    activeConnection.set({ ...NO_SESSION, tables: ["t"], epoch: 5 });
    const notify = vi.spyOn(notifications, "notify");
    const { invoke, submitted } = backEnd({ job_id: "j1", status: "running" });
    const store = new DashboardStore();
    store.setWidgets([{ id: "w1", title: "Rows", sql: "SELECT n FROM t", chartType: "table" }]);
    await runInStore(store, invoke as unknown as Invoke, new DashboardRunner(), screenJobSession(invoke as unknown as Invoke, fakeClock()));
    expect(submitted()).toEqual([expect.objectContaining({ clientSessionEpoch: 5 })]);
    expect(notify).toHaveBeenCalledWith("Query j1 timed out and was canceled", "warning");
    expect(store.value.doc.widgets[0].error).toBe("Query job timed out");
  });

  it("draws no widget whose rows arrive once another engine was installed", async () => {
    // w1 comes from the widget cache, w2 from a job that completed under epoch 5; both answers are
    // held until the record and the back end's session moved to epoch 6.
    activeConnection.set({ ...NO_SESSION, tables: ["t"], epoch: 5 });
    let epoch = 5;
    const cached = heldAnswers();
    const polled = heldAnswers();
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      switch (name) {
        case "get_schema_info": return { engine_kind: "duckdb", tables: [{ name: "t", columns: [{ name: "n" }] }] };
        case "validate_sql_plan": return { valid: true };
        case "get_dashboard_widget_result_cache": return args?.widgetId === "w1" ? cached.answer() : null;
        case "submit_query_execution_job": return { job_id: "j2" };
        case "get_query_execution_result": return polled.answer();
        case "get_analytical_session": return { epoch };
        default: return null;
      }
    });
    const store = new DashboardStore();
    store.setWidgets([{ id: "w1", title: "Cached", sql: "SELECT n FROM t", chartType: "table" }, { id: "w2", title: "Run", sql: "SELECT n + 1 FROM t", chartType: "table" }]);
    const run = runInStore(store, invoke as unknown as Invoke, new DashboardRunner(), screenJobSession(invoke as unknown as Invoke, fakeClock()));
    await vi.waitFor(() => expect([cached.calls(), polled.calls()]).toEqual([1, 1]));
    epoch = 6;
    activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", tables: ["flights"], epoch: 6 });
    const rows = { columns: ["n"], rows: [[1]], row_count: 1 };
    await cached.release(0, { result_json: JSON.stringify(rows) });
    await polled.release(0, { job_id: "j2", status: "completed", result: rows, session_epoch: 5 });
    await run;
    expect(store.value.doc.widgets.map((w) => [w.id, w.queryResult ?? null, w.error])).toEqual([
      ["w1", null, "stale_session: Analytical session changed while the query ran; reconnect and resubmit."],
      ["w2", null, "stale_session: Analytical session changed while the query ran; reconnect and resubmit."],
    ]);
    expect(invoke.mock.calls.filter(([n]) => n === "upsert_dashboard_widget_result_cache")).toEqual([]);
  });

  it("a story run sends the frame's session epoch", async () => {
    activeConnection.set({ ...NO_SESSION, tables: ["t"], epoch: 6 });
    const { invoke, submitted } = backEnd({ job_id: "j1", status: "completed", result: { columns: ["count"], rows: [[3]] } });
    const candidate = { id: "k", title: "Rows", sql_template_id: "kpi_count_rows", bindings: { table: "t" }, confidence: { score: 1 } };
    await generateStory({ candidates: [candidate], sameEngine: () => true }, { invoke: invoke as unknown as Invoke, say: () => {}, runner: new DashboardRunner(), provider: "local_embedded" });
    expect(submitted()).toEqual([expect.objectContaining({ clientSessionEpoch: 6 })]);
  });
});
