import { describe, expect, it, vi } from "vitest";
import { fakeClock } from "../testing/fakeClock";
import { askQuestion, groundednessEstimate, type AskContext, type AskSink } from "./askProcedure";
import type { Invoke } from "./queryJob";
import { SchemaCache } from "./schemaText";
import type { AnalysisMode } from "./sqlText";

const SCHEMA = { tables: [{ name: "employees", columns: [{ name: "name" }, { name: "department" }, { name: "salary" }] }], engine_kind: "duckdb" };
const ROWS = { columns: ["department", "n"], rows: [["eng", 3], ["ops", 2]], row_count: 2 };

const MOUNTED = { source: "/data/hr", tables: ["employees"], signature: null };

type Answers = Record<string, unknown>;

// A back end answering from a table; a function computes the answer, a thrown value rejects.
function backEnd(overrides: Answers = {}) {
  const answers: Answers = {
    get_schema_info: SCHEMA,
    plan_analysis_execution: { lane: "sql_bi", should_decompose: false },
    retrieve_schema_context: null,
    generate_sql_stream: "Here.\n```sql\nSELECT department, COUNT(*) AS n FROM employees GROUP BY 1\n```\n[CHART_TYPE: donut]",
    validate_sql_plan: { valid: true },
    submit_query_execution_job: { job_id: "j1" },
    get_query_execution_result: { status: "completed", result: ROWS },
    cancel_query_execution_job: null,
    ...overrides,
  };
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    if (!(name in answers)) throw `Command ${name} not found`;
    const a = answers[name];
    return typeof a === "function" ? (a as (x: unknown) => unknown)(args) : a;
  });
  return invoke;
}

function sink() {
  const said: string[] = [];
  const phases: string[] = [];
  const s: AskSink & { said: string[]; phases: string[]; errors: unknown[]; opened: string[]; warned: string[] } = {
    said,
    phases,
    errors: [],
    opened: [],
    warned: [],
    warn: (text) => s.warned.push(text),
    say: (role, text) => said.push(`${role}: ${text}`),
    replacePlanning: (text) => said.push(`ai: ${text}`),
    progress: () => {},
    preview: () => {},
    phase: (phase, detail) => {
      phases.push(phase);
      if (detail?.error) s.errors.push(detail.error);
    },
    answer: () => {},
    open: (route) => s.opened.push(route),
  };
  return s;
}

function context(invoke: ReturnType<typeof backEnd>, mode: AnalysisMode = "auto", onAskScreen = true): AskContext & { sink: ReturnType<typeof sink> } {
  return { invoke: invoke as unknown as Invoke, sink: sink(), mode, onAskScreen, transcript: [], mounted: MOUNTED, schemaCache: new SchemaCache(), clock: fakeClock(), random: () => 0.5 };
}
const calls = (invoke: ReturnType<typeof backEnd>, name: string) => invoke.mock.calls.filter((c) => c[0] === name).map((c) => c[1]);

describe("ask procedure", () => {
  it("answers a question with SQL, rows and the tagged chart", async () => {
    const invoke = backEnd();
    const ctx = context(invoke);
    const answer = await askQuestion("how many employees per department", ctx);
    expect(answer).toMatchObject({ sql: "SELECT department, COUNT(*) AS n FROM employees GROUP BY 1", chartType: "doughnut", lane: "sql_bi" });
    expect(ctx.sink.phases).toEqual(["parsing", "planned", "generating_sql", "executing", "done"]);
    const sent = calls(invoke, "generate_sql_stream")[0]!;
    expect(sent.requestId).toMatch(/^sql_stream_\d+_[0-9a-z]{7}$/);
    expect(JSON.stringify(sent.messages)).toContain("- employees: name, department, salary");
  });

  it("traces a turn on the Ask screen: its start with the question, then the planner's lane", async () => {
    const traced: { message: string; detail?: string }[] = [];
    const long = `count employees ${"x".repeat(600)}`;
    await askQuestion(long, { ...context(backEnd({ plan_analysis_execution: { lane: "timeseries_stats" }, run_advanced_forecast: {} })), trace: (e) => traced.push(e) });
    expect(traced[0]).toMatchObject({ message: "Ask turn started", detail: long.slice(0, 500) });
    expect(traced[1]).toMatchObject({ message: "Planner lane: timeseries_stats" });
    traced.length = 0;
    await askQuestion(long, { ...context(backEnd(), "auto", false), trace: (e) => traced.push(e) });
    expect(traced.map((e) => e.message).filter((m) => m === "Ask turn started" || m.startsWith("Planner lane"))).toEqual([]);
  });

  it("reads the schema once per mounted source and table list", async () => {
    const invoke = backEnd();
    const cache = new SchemaCache();
    await askQuestion("count employees", { ...context(invoke), schemaCache: cache });
    await askQuestion("count employees again", { ...context(invoke), schemaCache: cache });
    expect(calls(invoke, "get_schema_info")).toHaveLength(1);
    await askQuestion("count employees", { ...context(invoke), schemaCache: cache, mounted: { ...MOUNTED, tables: ["employees", "teams"] } });
    await askQuestion("count employees", { ...context(invoke), schemaCache: cache, mounted: { ...MOUNTED, source: "/data/other" } });
    expect(calls(invoke, "get_schema_info")).toHaveLength(3);
  });

  it("grounds the prompts in the selected catalog dataset and its lineage hint", async () => {
    const invoke = backEnd();
    const target = { id: "ds_7", name: "orders", layer: "silver", sinkUri: "s3://lake/orders" };
    await askQuestion("count orders", { ...context(invoke), catalogTarget: target, lineageHint: "Lineage graph hint: 2 indexed edges." });
    const grounding = "Agent catalog grounding: default to catalog dataset ID ds_7 (name=orders, layer=silver, sink_uri=s3://lake/orders). Use catalog IDs in reasoning and avoid ad hoc connection switching.\nLineage graph hint: 2 indexed edges.";
    expect(calls(invoke, "generate_sql_stream")[0]!.messages).toContainEqual({ role: "system", content: grounding });
    expect(String(calls(invoke, "plan_analysis_execution")[0]!.userQuery)).toContain(grounding);
  });

  it("cites the executed SQL and records where the turn's time went", async () => {
    const clock = fakeClock();
    const invoke = backEnd({
      get_schema_info: () => (clock.advance(40), SCHEMA),
      generate_sql_stream: () => (clock.advance(900), "```sql\nSELECT 1 AS n FROM employees\n```"),
      get_query_execution_result: () => (clock.advance(60), { status: "completed", result: ROWS }),
    });
    const answer = await askQuestion("count employees", { ...context(invoke), clock });
    expect(answer?.citation).toMatchObject({ title: "Executed SQL", sql: "SELECT 1 AS n FROM employees", dataset: "employees" });
    expect(answer?.citation?.evidenceId).toMatch(/^ask_1000000_[0-9a-z]{7}_sql$/);
    expect(answer?.timings).toMatchObject({ schema_fetch_ms: 40, sql_generation_ms: 900 });
    expect(answer!.timings!.widget_exec_total_ms).toBeGreaterThanOrEqual(60);
    expect(answer!.timings!.time_to_first_widget_ms).toBeGreaterThanOrEqual(1000);
    expect(answer!.timings!.end_to_end_ms).toBeGreaterThanOrEqual(answer!.timings!.time_to_first_widget_ms);
  });

  it("opens Dashboards for a dashboard goal without any model, even with nothing mounted", async () => {
    const invoke = backEnd({ get_schema_info: { tables: [] } });
    const ctx = context(invoke);
    await askQuestion("build me a dashboard for sales", ctx);
    expect(ctx.sink.opened).toEqual(["dashboard"]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("with no mounted table fails the turn with open_connect before reading any schema", async () => {
    const invoke = backEnd({ get_schema_info: () => Promise.reject("engine_not_configured: no active engine") });
    const ctx = { ...context(invoke), mounted: { source: null, tables: [], signature: null } };
    await askQuestion("show sales", ctx);
    expect(ctx.sink.errors).toEqual([{ message: "Mount a data volume in Connect first so the planner can read your schema.", code: "engine_not_configured", recover: "open_connect" }]);
    expect(ctx.sink.said).toEqual(["user: show sales", "ai: Please mount a data volume first so I understand the schema."]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("with no table in the schema and no SQL from the model, asks again for SQL while attempts remain, then fails", async () => {
    const tries = 4;
    const invoke = backEnd({ get_schema_info: { tables: [] }, generate_sql_stream: "Here is what I think." });
    const ctx = context(invoke);
    await askQuestion("show the top rows", ctx);
    const prompts = calls(invoke, "generate_sql_stream").map((a) => a!.messages as { content: string }[]);
    expect(prompts).toHaveLength(tries);
    expect(prompts[1][prompts[1].length - 1].content).toBe("Return one executable fenced SQL block and one [CHART_TYPE: ...] tag. No narrative-only output.");
    expect(ctx.sink.errors).toEqual([expect.objectContaining({ message: "Model response did not contain executable SQL." })]);
    expect(calls(invoke, "submit_query_execution_job")).toHaveLength(0);
  });

  it("answers questions about the data in prose", async () => {
    const invoke = backEnd({ answer_conversationally_cmd: "Two tables." });
    const ctx = context(invoke);
    await askQuestion("What tables are there?", ctx);
    expect(ctx.sink.said).toContain("ai: Two tables.");
    expect(calls(invoke, "generate_sql_stream")).toHaveLength(0);
  });

  it("codes a failed prose answer as an LLM error", async () => {
    const ctx = context(backEnd({ answer_conversationally_cmd: () => Promise.reject("provider unreachable") }));
    await askQuestion("describe the schema", ctx);
    expect(ctx.sink.errors).toEqual([{ message: "Failed to answer: provider unreachable", code: "llm_error", recover: "retry" }]);
  });

  it("turns a forecast lane's result into a forecast band with its diagnostics", async () => {
    const diagnostics = { model: "LinearTrend", fit_status: "ok", mae: 1.5, observations: 3, horizon: 1, notes: ["Held out 1."] };
    const points = [{ period: "2024-01", actual: 3, forecast: 3, lower: 3, upper: 3 }, { period: "2024-01+1", actual: null, forecast: 4, lower: 3, upper: 5 }];
    const invoke = backEnd({ plan_analysis_execution: { lane: "forecast", recommended_horizon: 1 }, run_advanced_forecast: { points, diagnostics } });
    const answer = await askQuestion("forecast headcount", context(invoke));
    expect(calls(invoke, "run_advanced_forecast")[0]).toMatchObject({ request: { lane: "forecast", horizon: 1, columns: ROWS.columns } });
    expect(answer).toMatchObject({ chartType: "forecast-band", forecast: diagnostics, result: { columns: ["period", "actual", "forecast", "lower", "upper"], row_count: 2 } });
  });

  it("warns when a query job times out and is canceled", async () => {
    const ctx = context(backEnd({ get_query_execution_result: { status: "running" } }), "basic_sql", false);
    await askQuestion("count employees", ctx);
    expect(ctx.sink.warned).toEqual(["Query j1 timed out and was canceled"]);
    expect(ctx.sink.said[ctx.sink.said.length - 1]).toContain("Query job timed out");
  });

  it.each([
    ["basic_sql", 1],
    ["auto", 4],
  ] as [AnalysisMode, number][])("in %s mode a failing query is tried %i time(s)", async (mode, tries) => {
    const invoke = backEnd({ get_query_execution_result: { status: "failed", error: "no such column" } });
    const ctx = context(invoke, mode, false);
    expect(await askQuestion("count employees by team", ctx)).toBeNull();
    expect(calls(invoke, "generate_sql_stream")).toHaveLength(tries);
    expect(ctx.sink.said[ctx.sink.said.length - 1]).toBe(`ai: ❌ Agent Sequence Failed: I wasn't able to run a working query after ${tries} attempts. no such column`);
  });

  it("sends the mounted session's epoch; a stale refusal reads the session again and ends the turn with the refusal's text, without fixing the SQL", async () => {
    const refusal = "Stale analytical session (client epoch 7, current 8). Reconnect or refresh the data source.";
    const invoke = backEnd({ submit_query_execution_job: () => Promise.reject(refusal) });
    const onStaleSession = vi.fn();
    const ctx = { ...context(invoke), mounted: { ...MOUNTED, epoch: 7 }, onStaleSession };
    await askQuestion("count employees by team", ctx);
    expect(calls(invoke, "submit_query_execution_job")).toEqual([expect.objectContaining({ clientSessionEpoch: 7 })]);
    expect(calls(invoke, "generate_sql_stream")).toHaveLength(1);
    expect(onStaleSession).toHaveBeenCalledTimes(1);
    expect(ctx.sink.errors).toEqual([{ message: refusal, code: "unknown", recover: "retry" }]);
  });

  it("ends a dashboard turn whose widgets meet a stale session with the refusal's text", async () => {
    const refusal = "Stale analytical session (client epoch 7, current 8). Reconnect or refresh the data source.";
    const two = "[TITLE: A]\n```sql\nSELECT 1 AS a FROM employees\n```\n[TITLE: B]\n```sql\nSELECT 2 AS b FROM employees\n```";
    const invoke = backEnd({ generate_sql_stream: two, submit_query_execution_job: () => Promise.reject(refusal), record_lineage_event: null, get_dashboard_widget_result_cache: null });
    const ctx = { ...context(invoke), mounted: { ...MOUNTED, epoch: 7 }, onStaleSession: vi.fn() };
    await askQuestion("build two widgets on employees", ctx);
    expect(calls(invoke, "generate_sql_stream")).toHaveLength(1);
    expect(ctx.sink.errors).toEqual([expect.objectContaining({ message: refusal })]);
  });

  it("fails the turn on a plan the guardrails refuse, without running it", async () => {
    const invoke = backEnd({ validate_sql_plan: { valid: false, error_code: "write_refused", user_hint: "Only reads run here" } });
    const ctx = context(invoke);
    await askQuestion("show the employees", ctx);
    expect(ctx.sink.errors).toEqual([expect.objectContaining({ message: "write_refused: Only reads run here" })]);
    expect(calls(invoke, "submit_query_execution_job")).toHaveLength(0);
  });

  it("runs the quoted fallback query when the model gives no SQL for an analytical question", async () => {
    const invoke = backEnd({ get_schema_info: { tables: [{ name: 'odd"name', columns: [] }] }, generate_sql_stream: "Sorry, no SQL." });
    await askQuestion("show the rows", context(invoke));
    expect(calls(invoke, "submit_query_execution_job")[0]).toMatchObject({ sql: 'SELECT * FROM "odd""name" LIMIT 200' });
  });

  it("runs basic mode on the Ask screen as an agent run and recommends the chart", async () => {
    const finished = {
      run_id: "run_1",
      status: "completed",
      events: [{ event_type: "run_created", payload_json: JSON.stringify({ lane: "sql_bi" }) }],
      steps: [
        { tool_name: "generate_sql", status: "completed", output_json: JSON.stringify({ sql: "SELECT * FROM employees LIMIT 10" }) },
        { tool_name: "execute_query", status: "completed", output_json: JSON.stringify(ROWS) },
      ],
    };
    const spans = [{ tool_name: "generate_sql", step_index: 0, duration_ms: 2400 }, { tool_name: "execute_query", step_index: 1, duration_ms: 80 }];
    const invoke = backEnd({ create_agent_run: { run_id: "run_1", status: "running" }, execute_agent_next_step: finished, list_trace_spans: spans });
    const traced: { level: string; message: string }[] = [];
    const target = { id: "ds_7", name: "staff", layer: "bronze", sinkUri: "file:///data/hr" };
    const answer = await askQuestion("show the employees", { ...context(invoke, "basic_sql"), catalogTarget: target, trace: (e) => traced.push(e) });
    expect(answer).toMatchObject({ sql: "SELECT * FROM employees LIMIT 10", chartType: "pie" });
    const goal = String((calls(invoke, "create_agent_run")[0]!.request as { goal: string }).goal);
    expect(goal.split("\n\n")).toEqual([
      "[CATALOG_TARGET_ID:ds_7] show the employees\nCatalog target name: staff",
      "Planner mode directive: User selected BASIC SQL mode. Prefer straightforward SQL BI lane and avoid decomposition unless absolutely required.",
      "Agent catalog grounding: default to catalog dataset ID ds_7 (name=staff, layer=bronze, sink_uri=file:///data/hr). Use catalog IDs in reasoning and avoid ad hoc connection switching.",
    ]);
    expect(answer?.chartReason).toContain("categories");
    expect(calls(invoke, "generate_sql_stream")).toHaveLength(0);
    expect(calls(invoke, "list_trace_spans")).toEqual([{ runId: "run_1", limit: 80 }]);
    expect(traced.filter((t) => t.message.startsWith("Span")).slice(0, 2).map((t) => [t.level, t.message])).toEqual([["warn", "Span generate_sql #0"], ["info", "Span execute_query #1"]]);
  });

  it("drops an agent run's answer once another engine was installed during the run", async () => {
    let installed = false;
    const finished = {
      run_id: "run_1",
      status: "completed",
      steps: [
        { tool_name: "generate_sql", status: "completed", output_json: JSON.stringify({ sql: "SELECT * FROM employees LIMIT 10" }) },
        { tool_name: "execute_query", status: "completed", output_json: JSON.stringify(ROWS) },
      ],
    };
    const step = () => ((installed = true), finished);
    const invoke = backEnd({ create_agent_run: { run_id: "run_1", status: "running" }, execute_agent_next_step: step, list_trace_spans: [] });
    const answered = vi.fn();
    const ctx = { ...context(invoke, "basic_sql"), sameEngine: () => !installed };
    ctx.sink.answer = answered;
    expect(await askQuestion("show the employees", ctx)).toBeNull();
    expect(answered).not.toHaveBeenCalled();
    expect(ctx.sink.errors).toEqual([expect.objectContaining({ message: "stale_session: Analytical session changed while the query ran; reconnect and resubmit." })]);
  });

  it("steps an agent run no further once another engine is installed", async () => {
    let installed = false;
    const step = () => ((installed = true), { run_id: "run_1", status: "running" });
    const invoke = backEnd({ create_agent_run: { run_id: "run_1", status: "running" }, execute_agent_next_step: step, list_trace_spans: [] });
    const ctx = { ...context(invoke, "basic_sql"), sameEngine: () => !installed };
    expect(await askQuestion("show the employees", ctx)).toBeNull();
    expect(calls(invoke, "execute_agent_next_step")).toHaveLength(1);
    expect(ctx.sink.errors).toEqual([expect.objectContaining({ message: "stale_session: Analytical session changed while the query ran; reconnect and resubmit." })]);
  });

  it("sends the schema's epoch with an agent run; a stale refusal reads the session again and steps nothing", async () => {
    const refusal = "Stale analytical session (client epoch 7, current 8). Reconnect or refresh the data source.";
    const invoke = backEnd({ create_agent_run: () => Promise.reject(refusal), execute_agent_next_step: null });
    const onStaleSession = vi.fn();
    const ctx = { ...context(invoke, "basic_sql"), mounted: { ...MOUNTED, epoch: 7 }, onStaleSession };
    expect(await askQuestion("show the employees", ctx)).toBeNull();
    expect(calls(invoke, "create_agent_run")).toEqual([{ request: expect.objectContaining({ client_session_epoch: 7 }) }]);
    expect(calls(invoke, "execute_agent_next_step")).toHaveLength(0);
    expect(onStaleSession).toHaveBeenCalledTimes(1);
    expect(ctx.sink.errors).toEqual([{ message: refusal, code: "unknown", recover: "retry" }]);
  });

  it("stops with a cancellation when Stop was pressed", async () => {
    const ctx = { ...context(backEnd()), cancelRequested: () => true };
    await askQuestion("show the employees", ctx);
    expect(ctx.sink.errors).toEqual([expect.objectContaining({ code: "query_cancelled" })]);
    expect(ctx.sink.said).toContain("ai: Run stopped: query was cancelled.");
  });

  it("with the in-page provider reports the WebGPU failure and calls no back-end model", async () => {
    const invoke = backEnd();
    const ctx = { ...context(invoke), provider: "local_embedded" };
    expect(await askQuestion("show the employees", ctx)).toBeNull();
    expect(ctx.sink.said.some((m) => m.startsWith("ai: ❌ WebGPU Error: "))).toBe(true);
    expect(calls(invoke, "generate_sql_stream")).toHaveLength(0);
  });

  it.each([
    [0, 0.82],
    [2500, 0.91],
    [5000, 1],
    [90000, 1],
  ])("estimates groundedness from %i rows as %f", (rows, score) => {
    expect(groundednessEstimate(rows)).toBeCloseTo(score, 6);
  });

  it("traces the completed turn with its groundedness estimate", async () => {
    const trace = vi.fn();
    await askQuestion("how many employees per department", { ...context(backEnd()), trace });
    expect(trace).toHaveBeenCalledWith(expect.objectContaining({ message: "Ask query completed", groundedness: 0.82 + 0.18 * (2 / 5000), detail: expect.stringContaining("estimate") }));
  });
});

describe("multi-block answers run as a dashboard", () => {
  const TWO = "Two views.\n[TITLE: By dept]\n```sql\nSELECT department, COUNT(*) AS n FROM employees GROUP BY 1\n```\n[CHART_TYPE: pie]\n[TITLE: Pay]\n```sql\nSELECT name, salary FROM employees\n```\n[CHART_TYPE: bar]";

  it("runs every valid block through the dashboard runner and hands the widgets over", async () => {
    const invoke = backEnd({ generate_sql_stream: TWO, get_dashboard_widget_result_cache: null, upsert_dashboard_widget_result_cache: null, record_lineage_event: null });
    const ctx = context(invoke);
    let widgets: { title: string; chartType: string; queryResult?: unknown }[] = [];
    ctx.sink.dashboard = (w) => void (widgets = w);
    await askQuestion("show headcount and pay", ctx);
    expect(widgets.map((w) => [w.title, w.chartType, !!w.queryResult])).toEqual([["By dept", "pie", true], ["Pay", "bar", true]]);
    expect(calls(invoke, "submit_query_execution_job")).toHaveLength(2);
    expect(ctx.sink.said.some((l) => l.startsWith("ai: [Executor] Dashboard execution complete\n2 widget(s) succeeded, 0 failed.\nOK 1. By dept (2 rows)"))).toBe(true);
    expect(ctx.sink.said.some((l) => /^system: Perf: schema \d+ms, sql \d+ms, first widget \d+ms, dashboard \d+ms\.$/.test(l))).toBe(true);
    expect(ctx.sink.phases[ctx.sink.phases.length - 1]).toBe("done");
  });

  it.each([
    ["a dashboard request answered with one block", "build charts: a dashboard of pay", "```sql\nSELECT 1\n```", "You returned less than 2 SQL blocks", "Dashboard request did not return enough validated SQL blocks."],
    ["a block the guardrail refuses", "show headcount and pay", TWO, "These dashboard queries failed:\nQuery: SELECT name, salary FROM employees\nError: invalid_sql: no", "I wasn't able to build all the dashboard widgets after 4 attempts."],
  ])("retries %s with the failures, then gives up", async (_, question, reply, retryText, finalError) => {
    const invoke = backEnd({
      generate_sql_stream: reply,
      validate_sql_plan: (a: { sql: string }) => (/salary/.test(a.sql) ? { valid: false, error_code: "invalid_sql", user_hint: "no" } : { valid: true }),
      get_dashboard_widget_result_cache: null, upsert_dashboard_widget_result_cache: null, record_lineage_event: null,
    });
    const ctx = context(invoke);
    await askQuestion(question, ctx);
    const prompts = calls(invoke, "generate_sql_stream").map((a) => JSON.stringify(a?.messages));
    expect(prompts).toHaveLength(4);
    expect(prompts[1]).toContain(JSON.stringify(retryText).slice(1, -1));
    expect(String((ctx.sink.errors[0] as { message: string }).message)).toContain(finalError);
  });
});

