// One question, from the text to an answer: route the goal, read the schema, answer in prose or
// plan, generate SQL, check it, run it as a query job, pick the chart. The Ask screen and the
// floating overlay run the same procedure; only the screen passes a run-state sink.
import type { TraceRef } from "./reasoningTrace";
import { chooseChart, recommendChart } from "../charts/chartRules";
import { jsonObject } from "../common/jsonObject";
import type { QueryResult } from "../charts/resultProfile";
import { catalogGrounding, GENERATION_DIRECTIVES, OUTPUT_CONTRACT, PLANNER_DIRECTIVES, type CatalogTarget } from "./askDirectives";
import { classifyError, type ClassifiedError } from "./askErrors";
import { chartNamedIn, isConversational, isDashboardRequest, LANE_LABELS, looksAnalytical, outcomeSpec, ROUTE_ANSWERS, routeGoal, wantsDeepAnalysis, type GoalRoute, type Lane, type OutcomeSpec } from "./askRouting";
import { parseAnswer, type ParsedAnswer } from "./answerParse";
import { canonicalChartId } from "../charts/chartCatalog";
import { newWidgetId, type Widget } from "../dashboards/dashboardDoc";
import { CANCELLED, dashboardRunner, queryJobRunner, type DashboardRunner } from "../dashboards/dashboardRunner";
import { loadLocalModel, LOCAL_MODEL_ID, type LocalModel, type LocalModelLoader } from "./localModel";
import { CancelledError, ENGINE_CHANGED, isStaleSession, realClock, runQueryJob, StaleSessionError, type Clock, type Invoke } from "./queryJob";
import { engineKindOf, readMountedSchema, schemaGrounding, tableNames, type SchemaCache } from "./schemaText";
import type { Mounted } from "./askState";
import type { ForecastDiagnostics } from "./forecastDiagnostics";
import { adjustDialect, fallbackQuery, type AnalysisMode } from "./sqlText";
import { randomDigits } from "../common/ids";

export type Phase = "idle" | "parsing" | "planned" | "generating_sql" | "executing" | "done" | "error";
export const BUSY_PHASES: Phase[] = ["parsing", "planned", "generating_sql", "executing"];

export type Role = "system" | "user" | "ai";
export interface TranscriptMessage {
  role: Role;
  text: string;
  trace?: TraceRef; // a generation that kept a reasoning trace; none of the Ask lanes does yet
}

export interface AskAnswer {
  sql: string;
  result: QueryResult;
  chartType: string;
  chartReason: string | null;
  lane: Lane;
  // Filled when the turn completes.
  timings?: TurnTimings;
  // The fit of a forecast lane's model, when the result became a forecast.
  forecast?: ForecastDiagnostics;
  citation?: Citation;
}

// Where the turn's time went, in milliseconds.
export interface TurnTimings {
  schema_fetch_ms: number;
  sql_generation_ms: number;
  widget_exec_total_ms: number;
  time_to_first_widget_ms: number;
  end_to_end_ms: number;
}

// "Executed SQL": the evidence an answer cites.
export interface Citation {
  title: "Executed SQL";
  evidenceId: string;
  sql: string;
  dataset: string | null;
  at: string;
}

interface Turn {
  id: string;
  started: number;
  clock: Clock;
  timings: TurnTimings;
  dataset: string | null;
}

// Adds the time `work` takes to one of the turn's timings.
async function timed<T>(turn: Turn, key: "schema_fetch_ms" | "sql_generation_ms" | "widget_exec_total_ms", work: () => Promise<T>): Promise<T> {
  const t0 = turn.clock.now();
  try {
    return await work();
  } finally {
    turn.timings[key] += turn.clock.now() - t0;
  }
}

// What the procedure reports as it goes. The screen keeps these in its store.
export interface AskSink {
  say(role: Role, text: string): void;
  replacePlanning(text: string): void;
  progress(label: string): void;
  preview(text: string): void;
  phase(phase: Phase, detail?: { spec?: OutcomeSpec; lane?: Lane; reason?: string; summary?: string; error?: { message: string } & ClassifiedError }): void;
  answer(answer: AskAnswer): void;
  // A warning for the user (a query job that timed out).
  warn?(text: string): void;
  // A multi-block answer, run as a dashboard.
  dashboard?(widgets: Widget[]): void;
  open(route: Exclude<GoalRoute, null>, question: string): void;
}

export interface AskContext {
  invoke: Invoke;
  sink: AskSink;
  mode: AnalysisMode;
  onAskScreen: boolean;
  transcript: TranscriptMessage[];
  // What the analytical session has mounted; no table means nothing to ask about. Its epoch goes
  // with every query job of the turn.
  mounted: Mounted;
  // A query job refused for a stale epoch: the page reads the session again (a Retry then sends
  // the new epoch); the turn ends with the refusal's text.
  onStaleSession?: () => unknown;
  // False once another engine was installed since the turn began: its answer is then not shown.
  sameEngine?: () => boolean;
  schemaCache?: SchemaCache;
  catalogTarget?: CatalogTarget | null;
  lineageHint?: string | null;
  provider?: string | null;
  clock?: Clock;
  random?: () => number;
  cancelRequested?: () => boolean;
  listenChunks?: (requestId: string, onChunk: (chunk: string) => void) => () => void;
  loadLocalModel?: LocalModelLoader;
  runner?: DashboardRunner;
  // Inspector trace lines of the turn.
  trace?: (entry: { level: "info" | "warn"; message: string; detail?: string; groundedness?: number }) => void;
}

// A score from the row count alone: it says nothing of whether the answer is right, so the trace
// labels it an estimate.
export function groundednessEstimate(rows: number): number {
  return Math.min(1, 0.82 + 0.18 * Math.min(1, rows / 5000));
}

export const NO_TABLE = "Mount a data volume in Connect first so the planner can read your schema.";
const NO_SQL_RETRY = "Return one executable fenced SQL block and one [CHART_TYPE: ...] tag. No narrative-only output.";
const MAX_AGENT_STEPS = 24;

const suffix = (random: () => number) => randomDigits(7, 36, random);

// A failure of the turn; `code` fixes its class where the message alone would not tell it.
class TurnFailure extends Error {
  constructor(message: string, readonly code?: string) {
    super(message);
  }
}

export async function askQuestion(question: string, ctx: AskContext): Promise<AskAnswer | null> {
  const text = question.trim();
  if (!text) return null;
  const { invoke, sink } = ctx;
  const clock = ctx.clock ?? realClock;
  const random = ctx.random ?? Math.random;
  const cancelRequested = ctx.cancelRequested ?? (() => false);
  const screen = ctx.onAskScreen;
  const checkCancel = () => {
    if (cancelRequested()) throw new CancelledError("Run stopped before completion.");
  };
  sink.say("user", text);

  const route = routeGoal(text);
  if (route) {
    sink.open(route, text);
    sink.say("ai", ROUTE_ANSWERS[route]);
    return null;
  }

  if (ctx.mounted.tables.length === 0) {
    sink.progress("Failed");
    if (screen) sink.phase("error", { error: { message: NO_TABLE, code: "engine_not_configured", recover: "open_connect" } });
    sink.say("ai", "Please mount a data volume first so I understand the schema.");
    return null;
  }

  const spec = outcomeSpec(text);
  const started = clock.now();
  const turn: Turn = { id: `ask_${started}_${suffix(random)}`, started, clock, timings: { schema_fetch_ms: 0, sql_generation_ms: 0, widget_exec_total_ms: 0, time_to_first_widget_ms: 0, end_to_end_ms: 0 }, dataset: ctx.catalogTarget?.name ?? null };
  try {
    if (screen) {
      sink.phase("parsing", { spec });
      ctx.trace?.({ level: "info", message: "Ask turn started", detail: text.slice(0, 500) });
    }
    sink.progress("Planning");
    sink.say("ai", "Planning analysis...");
    const schemaText = await timed(turn, "schema_fetch_ms", () => readMountedSchema(ctx.mounted, invoke, ctx.schemaCache));
    const tables = tableNames(schemaText);
    turn.dataset ??= tables[0] ?? ctx.mounted.tables[0] ?? null;
    checkCancel();

    if (isConversational(text)) {
      let answer: string;
      try {
        answer = String(await invoke("answer_conversationally_cmd", { userQuery: text, schemaJson: schemaText }));
      } catch (e) {
        throw new TurnFailure(`Failed to answer: ${e instanceof Error ? e.message : String(e)}`, "llm_error");
      }
      sink.replacePlanning(answer);
      if (screen) sink.phase("done", { lane: "conversational", summary: "Answered conversationally" });
      return null;
    }

    const grounding = catalogGrounding(ctx.catalogTarget ?? null, ctx.lineageHint ?? null);
    const planner = PLANNER_DIRECTIVES[ctx.mode];
    if (screen && ctx.mode === "basic_sql" && !isDashboardRequest(text)) {
      return await basicModeRun(text, schemaText, grounding, ctx, turn);
    }

    const planGoal = [text, planner ? `Planner mode directive: ${planner}` : null, grounding].filter(Boolean).join("\n\n");
    const plan = await invoke<{ lane?: Lane; primary_reason?: string; recommended_horizon?: number; should_decompose?: boolean }>("plan_analysis_execution", { userQuery: planGoal, schema: schemaText, analysisMode: ctx.mode });
    let lane: Lane = plan?.lane ?? "sql_bi";
    let decompose = !!plan?.should_decompose;
    if (lane !== "conversational") {
      if (ctx.mode === "basic_sql") [lane, decompose] = ["sql_bi", false];
      if (ctx.mode === "advanced_sql") decompose = true;
      if (ctx.mode === "ml_analytics") [lane, decompose] = [lane === "forecast" ? "forecast" : "ml_experimental", true];
    }
    if (screen) {
      sink.phase("planned", { lane, reason: plan?.primary_reason });
      ctx.trace?.({ level: "info", message: `Planner lane: ${lane}` });
    }
    checkCancel();

    let decompositionPlan: unknown = null;
    if (ctx.mode !== "basic_sql" && lane === "sql_bi" && (wantsDeepAnalysis(text) || (ctx.mode === "auto" && decompose)) && ctx.provider !== "local_embedded") {
      sink.progress("Decomposing analysis");
      const goal = ctx.catalogTarget ? `[CATALOG_TARGET_ID:${ctx.catalogTarget.id}] ${text}` : text;
      try {
        decompositionPlan = (await invoke<{ plan_json?: unknown }>("execute_decomposed_analysis", { goal, schema: schemaText }))?.plan_json ?? null;
      } catch {
        console.warn("[chat] execute_decomposed_analysis failed; continuing without decomposition plan");
      }
    }

    let grounded = schemaGrounding(schemaText);
    try {
      const pruned = await invoke<{ summary?: string; schema_json?: string }>("retrieve_schema_context", { schema: schemaText, question: text });
      if (pruned?.summary && pruned?.schema_json) grounded = `${pruned.summary}\n${schemaGrounding(pruned.schema_json)}`;
    } catch {
      // The full schema grounds the prompt.
    }

    const generation = GENERATION_DIRECTIVES[ctx.mode];
    const system = [grounding, grounded, generation, OUTPUT_CONTRACT].filter((s): s is string => !!s).map((content) => ({ role: "system", content }));
    const messages = [...ctx.transcript, { role: "user" as Role, text }].map((m) => ({ role: m.role === "ai" ? "assistant" : m.role, content: m.text }));
    const maxAttempts = ctx.mode === "basic_sql" ? 1 : 4;
    const engineKind = engineKindOf(schemaText);
    let local: LocalModel | undefined;

    for (let attempt = 1; attempt <= maxAttempts; attempt++) {
      checkCancel();
      sink.progress(attempt === 1 ? "Generating SQL" : `Fixing query · Attempt ${attempt}/${maxAttempts}`);
      if (screen) sink.phase("generating_sql");
      let reply: string;
      if (ctx.provider === "local_embedded") {
        local ??= await startLocalModel(ctx, sink);
        const inPage = [`You are a SQL expert. Schema: ${schemaText}`, grounding, grounded, OUTPUT_CONTRACT, generation].filter((t): t is string => !!t).map((content) => ({ role: "system", content }));
        const model = local;
        reply = await timed(turn, "sql_generation_ms", () => model.complete([...inPage, ...messages], { max_tokens: 500, top_p: 0.1, temperature: 0.1 }));
      } else {
        const requestId = `sql_stream_${clock.now()}_${suffix(random)}`;
        let streamed = "";
        const stop = ctx.listenChunks?.(requestId, (chunk) => sink.preview((streamed += chunk)));
        try {
          reply = String(await timed(turn, "sql_generation_ms", () => invoke("generate_sql_stream", { messages: [...system, ...messages], schema: schemaText, decompositionPlan, compactSchema: true, analysisMode: ctx.mode, requestId })));
        } finally {
          stop?.();
          sink.preview("");
        }
      }
      const parsed = parseAnswer(reply);
      if (isDashboardRequest(text) && parsed.blocks.length <= 1) {
        if (attempt < maxAttempts) {
          messages.push({ role: "user", content: "You returned less than 2 SQL blocks for a dashboard request. Return 5-6 dashboard widgets with [TITLE], fenced SQL, and [CHART_TYPE] for each." });
          continue;
        }
        throw new TurnFailure("Dashboard request did not return enough validated SQL blocks.");
      }
      if (parsed.blocks.length > 1) {
        const failures = await dashboardAttempt(parsed, schemaText, engineKind, ctx, turn, lane);
        if (!failures) return null;
        if (attempt < maxAttempts) {
          const listed = failures.map((f) => `Query: ${f.sql}\nError: ${f.error}`).join("\n");
          messages.push({ role: "user", content: `These dashboard queries failed:\n${listed}\nPlease fix them and return the full dashboard layout again.` });
          continue;
        }
        throw new TurnFailure(`I wasn't able to build all the dashboard widgets after ${maxAttempts} attempts. Some queries had errors that couldn't be resolved. Try simplifying your request.`);
      }
      let sql: string;
      let tag: string | null = null;
      if (parsed.blocks.length === 1) {
        sql = parsed.blocks[0].sql;
        tag = parsed.blocks[0].chartType;
        sink.say("ai", parsed.prose || "Query prepared. Running it now.");
      } else if (!looksAnalytical(text)) {
        sink.say("ai", parsed.prose || reply);
        if (screen) sink.phase("done", { lane, summary: "Answered" });
        return null;
      } else if (tables.length > 0) {
        sql = fallbackQuery(tables[0], ctx.mode);
        sink.say("ai", "Model response did not include executable SQL; using a deterministic schema-grounded fallback query.");
      } else if (attempt < maxAttempts) {
        messages.push({ role: "user", content: NO_SQL_RETRY });
        continue;
      } else {
        throw new TurnFailure("Model response did not contain executable SQL.");
      }
      sql = adjustDialect(sql, engineKind);
      const check = await invoke<{ valid?: boolean; error_code?: string; user_hint?: string }>("validate_sql_plan", { sql, schema: schemaText });
      if (check && check.valid === false) throw new TurnFailure(`${check.error_code || "invalid_sql"}: ${check.user_hint || "Generated SQL did not pass safety checks"}`);

      if (screen) sink.phase("executing");
      let result: QueryResult;
      try {
        result = await timed(turn, "widget_exec_total_ms", () => runQueryJob(sql, { invoke, clock, engineKind, ...jobSession(ctx), cancelRequested }));
        turn.timings.time_to_first_widget_ms = clock.now() - turn.started;
      } catch (e) {
        // Another engine's schema: fixing the SQL against this turn's schema cannot help.
        if (e instanceof CancelledError || e instanceof StaleSessionError) throw e;
        const message = e instanceof Error ? e.message : String(e);
        if (attempt < maxAttempts) {
          messages.push({ role: "user", content: `Error executing query: ${message}` }, { role: "user", content: "Please fix the SQL query and try again." });
          continue;
        }
        throw new TurnFailure(`I wasn't able to run a working query after ${maxAttempts} attempts. ${message.slice(0, 200)}`);
      }
      const answer: AskAnswer = { sql, result, chartType: chooseChart(result, tag ?? chartNamedIn(text)), chartReason: null, lane };
      const finished = lane === "sql_bi" || lane === "conversational" ? answer : await withForecast(answer, text, plan?.recommended_horizon, ctx, sink);
      return finish(finished, ctx, turn);
    }
    return null;
  } catch (e) {
    fail(e, ctx);
    return null;
  }
}

// The turn's query jobs: the epoch of what it read the schema of, the stale refusal's resync, the
// time-out warning.
function jobSession(ctx: AskContext) {
  return { sessionEpoch: ctx.mounted.epoch ?? null, onStaleSession: ctx.onStaleSession, onWarning: (line: string) => ctx.sink.warn?.(line) };
}

interface BlockFailure {
  sql: string;
  error: string;
}

// Several SQL blocks: the valid ones run as a dashboard. Gives the failed queries, or null when
// every widget ran.
async function dashboardAttempt(parsed: ParsedAnswer, schemaText: string, engineKind: string | null, ctx: AskContext, turn: Turn, lane: Lane): Promise<BlockFailure[] | null> {
  const { invoke, sink } = ctx;
  const blocks = parsed.blocks.map((b) => ({ ...b, sql: adjustDialect(b.sql, engineKind) }));
  const checks = await Promise.all(
    blocks.map((b) =>
      invoke<{ valid?: boolean; error_code?: string; user_hint?: string } | null>("validate_sql_plan", { sql: b.sql, schema: schemaText }).catch(() => ({ valid: false, error_code: "validation_error", user_hint: "Validation failed" })),
    ),
  );
  const failures: BlockFailure[] = [];
  const widgets: Widget[] = [];
  blocks.forEach((b, i) => {
    const check = checks[i];
    if (check && check.valid === false) failures.push({ sql: b.sql, error: `${check.error_code || "invalid_sql"}: ${check.user_hint || "SQL did not pass safety checks"}` });
    else widgets.push({ id: newWidgetId(turn.clock.now(), ctx.random), sql: b.sql, chartType: canonicalChartId(b.chartType), title: b.title });
  });
  const titles = widgets.slice(0, 4).map((w) => w.title).join(", ");
  sink.say("ai", parsed.prose || `Prepared ${widgets.length} dashboard widget queries${titles ? `: ${titles}` : ""}.`);
  if (ctx.onAskScreen) sink.phase("executing");
  const t0 = turn.clock.now();
  const outcome = await (ctx.runner ?? dashboardRunner).run(widgets, {
    invoke,
    runJob: queryJobRunner(invoke, jobSession(ctx)),
    sameEngine: ctx.sameEngine,
    now: turn.clock.now,
    cancelRequested: ctx.cancelRequested,
    onProgress: (label, done, total) => sink.progress(`${label} (${done}/${total})`),
  });
  if (outcome.cancelled) throw new CancelledError(CANCELLED);
  const stale = outcome.widgets.find((w) => w.error && isStaleSession(w.error));
  if (stale?.error) throw new StaleSessionError(stale.error);
  checkSameEngine(ctx);
  const dashboardMs = turn.clock.now() - t0;
  for (const w of outcome.widgets) if (w.error) failures.push({ sql: w.sql, error: w.error });
  if (failures.length) return failures;
  const lines = outcome.widgets.slice(0, 10).map((w, i) => `OK ${i + 1}. ${w.title} (${w.queryResult?.row_count ?? w.queryResult?.rows.length ?? 0} rows)`);
  sink.say("ai", ["[Executor] Dashboard execution complete", `${outcome.widgets.length} widget(s) succeeded, 0 failed.`, ...lines].join("\n"));
  sink.say("system", `Perf: schema ${turn.timings.schema_fetch_ms}ms, sql ${turn.timings.sql_generation_ms}ms, first widget ${outcome.firstWidgetMs ?? 0}ms, dashboard ${dashboardMs}ms.`);
  sink.dashboard?.(outcome.widgets);
  if (ctx.onAskScreen) sink.phase("done", { lane, summary: `Dashboard ready · ${outcome.widgets.length} widget(s)` });
  sink.progress("Completed");
  return null;
}

// Loads the in-page model once; a failure ends the attempts with the WebGPU error.
async function startLocalModel(ctx: AskContext, sink: AskSink): Promise<LocalModel> {
  sink.say("ai", "Initializing local WebGPU engine (Llama-3-8B-Instruct). Fetching GGUF weights...");
  try {
    const model = await (ctx.loadLocalModel ?? loadLocalModel)(LOCAL_MODEL_ID, (text) => sink.progress(text));
    sink.say("ai", "✅ WebGPU Engine Ready. Running offline.");
    return model;
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    sink.say("ai", `❌ WebGPU Error: ${message}`);
    throw new TurnFailure(`WebGPU Error: ${message}`);
  }
}

async function withForecast(answer: AskAnswer, question: string, horizon: number | undefined, ctx: AskContext, sink: AskSink): Promise<AskAnswer> {
  sink.progress(answer.lane === "ml_experimental" ? "Training Forecast" : "Preparing Time Series");
  const out = await ctx.invoke<{ points?: { period: unknown; actual: unknown; forecast: unknown; lower: unknown; upper: unknown }[]; diagnostics?: ForecastDiagnostics }>("run_advanced_forecast", {
    request: { query: question, lane: answer.lane, columns: answer.result.columns, rows: answer.result.rows, horizon },
  });
  if (!out?.points?.length) return answer;
  const rows = out.points.map((p) => [p.period, p.actual, p.forecast, p.lower, p.upper]);
  return { ...answer, result: { columns: ["period", "actual", "forecast", "lower", "upper"], rows, row_count: rows.length }, chartType: "forecast-band", ...(out.diagnostics ? { forecast: out.diagnostics } : {}) };
}

// An answer that ran across an install (an agent step's query, a forecast) is not the engine's now.
function checkSameEngine(ctx: AskContext): void {
  if (ctx.sameEngine && !ctx.sameEngine()) throw new StaleSessionError(ENGINE_CHANGED);
}

function finish(done: AskAnswer, ctx: AskContext, turn: Turn): AskAnswer {
  checkSameEngine(ctx);
  const rows = done.result.row_count ?? done.result.rows.length;
  const now = turn.clock.now();
  const timings = { ...turn.timings, end_to_end_ms: now - turn.started };
  const citation: Citation = { title: "Executed SQL", evidenceId: `${turn.id}_sql`, sql: done.sql, dataset: turn.dataset, at: new Date(now).toISOString() };
  const answer = { ...done, timings, citation };
  ctx.sink.answer(answer);
  ctx.trace?.({ level: "info", message: "Ask query completed", detail: "Groundedness is an estimate from the row count, not a check of the answer.", groundedness: groundednessEstimate(rows) });
  if (ctx.onAskScreen) ctx.sink.phase("done", { lane: answer.lane, summary: `Query executed · ${rows} row(s)` });
  ctx.sink.progress("Completed");
  return answer;
}

function fail(e: unknown, ctx: AskContext): void {
  const cancelled = e instanceof CancelledError;
  const message = e instanceof Error ? e.message : String(e);
  ctx.sink.progress(cancelled ? "Cancelled" : "Failed");
  ctx.sink.say("ai", cancelled ? "Run stopped: query was cancelled." : `❌ Agent Sequence Failed: ${message}`);
  const coded = e instanceof TurnFailure && e.code ? { code: e.code, recover: "retry" as const } : classifyError(message, cancelled);
  if (ctx.onAskScreen) ctx.sink.phase("error", { error: { message, ...coded } });
}

interface AgentRun {
  run_id?: string;
  id?: string;
  status?: string;
  last_error?: string | null;
  error?: string | null;
  // The back end's run view carries step outputs and event payloads as JSON text.
  events?: { event_type?: string; payload_json?: string }[];
  steps?: { tool_name?: string; status?: string; output_json?: string | null }[];
}

const AGENT_LANES = ["sql_bi", "timeseries_stats", "forecast", "ml_experimental"];

// Basic mode on the Ask screen: an agent run steps through planning, SQL and execution.
async function basicModeRun(question: string, schemaText: string, grounding: string, ctx: AskContext, turn: Turn): Promise<AskAnswer | null> {
  const { invoke, sink } = ctx;
  const target = ctx.catalogTarget;
  const head = target ? `[CATALOG_TARGET_ID:${target.id}] ${question}\nCatalog target name: ${target.name}` : question;
  const goal = `${head}\n\nPlanner mode directive: ${PLANNER_DIRECTIVES.basic_sql}\n\n${grounding}`;
  // The run binds to the engine the schema was read from; the back end refuses it as stale once
  // another engine is installed.
  const request = { goal, schema_json: schemaText, require_human_approval: false, client_session_epoch: ctx.mounted.epoch ?? undefined };
  let run: AgentRun;
  try {
    run = await invoke<AgentRun>("create_agent_run", { request });
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    if (!isStaleSession(message)) throw e;
    await ctx.onStaleSession?.();
    throw new StaleSessionError(message);
  }
  const runId = run?.run_id ?? run?.id ?? "";
  let steps = 0;
  while (steps < MAX_AGENT_STEPS && !["completed", "failed", "waiting_approval"].includes(run?.status ?? "")) {
    if (ctx.cancelRequested?.()) throw new CancelledError("Run stopped before completion.");
    // Each step sends the schema text the run was made with; once another engine is installed,
    // a further step would write SQL for that schema and run it on the new engine.
    checkSameEngine(ctx);
    run = await invoke<AgentRun>("execute_agent_next_step", { request: { run_id: runId, schema_json: schemaText } });
    steps++;
  }
  if (run?.status === "failed") throw new TurnFailure(run.last_error || run.error || "Agent run failed");
  const createdPayload = jsonObject(run?.events?.find((e) => e.event_type === "run_created")?.payload_json);
  const created = typeof createdPayload?.lane === "string" ? createdPayload.lane : "";
  const lane = (AGENT_LANES.includes(created) ? created : "sql_bi") as Lane;
  const output = (tool: string) => jsonObject([...(run?.steps ?? [])].reverse().find((s) => s.tool_name === tool && s.status === "completed")?.output_json);
  const exec = output("execute_query") as unknown as QueryResult | null;
  if (!exec?.columns) throw new TurnFailure("Agent run completed without execute_query output.");
  const sql = output("generate_sql")?.sql as string | undefined;
  if (!sql) throw new TurnFailure("Could not read SQL from generate_sql step.");
  const pick = recommendChart(exec);
  sink.say("ai", `Agent run **${runId}** completed (${steps} steps).`);
  await traceSpans(runId, ctx);
  return finish({ sql, result: exec, chartType: pick.type, chartReason: pick.reason, lane }, ctx, turn);
}

// The run's trace spans go to the Inspector; a slow one (over 1.5 s) as a warning.
const SLOW_SPAN_MS = 1500;
interface TraceSpan {
  tool_name?: string;
  step_index?: number | null;
  duration_ms?: number | null;
}
async function traceSpans(runId: string, ctx: AskContext): Promise<void> {
  if (!ctx.trace) return;
  let spans: TraceSpan[] = [];
  try {
    const answer = await ctx.invoke<TraceSpan[]>("list_trace_spans", { runId, limit: 80 });
    spans = Array.isArray(answer) ? answer : [];
  } catch {
    return;
  }
  for (const span of spans) {
    const ms = Number(span.duration_ms ?? 0);
    ctx.trace({ level: ms > SLOW_SPAN_MS ? "warn" : "info", message: `Span ${span.tool_name ?? "step"}${span.step_index != null ? ` #${span.step_index}` : ""}`, detail: `${ms} ms` });
  }
}

export const laneLabel = (lane: Lane) => LANE_LABELS[lane];
