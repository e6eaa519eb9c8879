// Running a dashboard: resolve each widget's SQL, check it, serve it from the widget cache or run
// it as a query job (at most eight at once), record its lineage and fix its chart and story.
// The query-job function is passed in, so tests count jobs and concurrency without a back end.
import { chooseChart } from "../charts/chartRules";
import { profileResult, type QueryResult } from "../charts/resultProfile";
import { ENGINE_CHANGED, runQueryJob, type Clock, type Invoke, type QueryJobOptions } from "../ask/queryJob";
import { engineKindOf, schemaTextOf } from "../ask/schemaText";
import { normalizeWidget, runLineageId, schemaSignature, sqlHash, widgetLineageId, type Widget, type WidgetStory } from "./dashboardDoc";
import { compileQuestion } from "./questionSpec";
import { notifications } from "../notify/notificationQueue";
import { activeConnection, resyncSession } from "../sources/activeConnection";

export const MAX_WORKERS = 8;
export const CACHE_TTL_SECONDS = 3600;
const MAX_LISTED = 8;

export type RunJob = (sql: string, options: { cancelRequested: () => boolean; engineKind: string | null }) => Promise<QueryResult>;

// What a screen's query jobs share: the session epoch they send, what a stale refusal does, where
// the time-out warning goes (and the clock, which tests drive).
export type JobSession = Pick<QueryJobOptions, "sessionEpoch" | "onStaleSession" | "onWarning" | "clock">;

// The real query job, for the screens.
export function queryJobRunner(invoke: Invoke, session: JobSession): RunJob {
  return (sql, { cancelRequested, engineKind }) => runQueryJob(sql, { invoke, cancelRequested, engineKind, ...session });
}

// The Dashboards screen's own runs: the epoch of the frame's record of the active engine, read
// again on a stale refusal, and the time-out warning as a notification, as on Ask.
export function screenJobSession(invoke: Invoke, clock?: Clock): JobSession {
  return {
    clock,
    sessionEpoch: activeConnection.value?.session.epoch ?? null,
    onStaleSession: () => resyncSession(invoke),
    onWarning: (line) => notifications.notify(line, "warning"),
  };
}

export interface RunDeps {
  invoke: Invoke;
  runJob: RunJob;
  now?: () => number;
  cancelRequested?: () => boolean;
  // False once another engine was installed since the run began: a widget's rows, from the cache
  // or a job, are then not drawn as the new engine's.
  sameEngine?: () => boolean;
  // The widgets as they change, for drawing while the run goes on.
  onWidgets?: (widgets: Widget[]) => void;
  onProgress?: (label: string, done: number, total: number) => void;
  // Lines for the transcript: stale links, missing queries, the failure summary.
  report?: (line: string) => void;
}

export interface RunOutcome {
  widgets: Widget[];
  runLineageId: string;
  totalMs: number;
  firstWidgetMs: number | null;
  cacheHits: number;
  cancelled: boolean;
}

export const CANCELLED = "Dashboard run cancelled";

// Saved-query texts compare with blanks collapsed and without a trailing semicolon.
export const comparableSql = (sql: string) => sql.replace(/\s+/g, " ").trim().replace(/;\s*$/, "").trim();

interface Resolution {
  sql: string;
  error?: string;
  stale?: { id: number; title: string };
  missing?: number;
}

async function resolveWidget(w: Widget, invoke: Invoke, engineKind: string | null): Promise<Resolution> {
  try {
    if (w.question_spec) return { sql: compileQuestion(w.question_spec, engineKind) };
    const id = w.saved_sql_lab_id;
    if (id && id > 0) {
      const saved = await invoke<{ sql_text?: string } | null>("sql_lab_get_saved_query", { id });
      const text = saved?.sql_text;
      if (!text || !text.trim()) return { sql: "", error: `Resolve failed: Saved SQL #${id} not found`, missing: id };
      const stale = w.sql && comparableSql(w.sql) !== comparableSql(text) ? { id, title: w.title } : undefined;
      return { sql: text.trim(), stale };
    }
    return { sql: w.sql.trim() };
  } catch (e) {
    return { sql: "", error: `Resolve failed: ${e instanceof Error ? e.message : String(e)}` };
  }
}

export function staleLinksLine(stale: { id: number; title: string }[]): string | null {
  const seen = new Map<number, string>();
  for (const s of stale) if (!seen.has(s.id)) seen.set(s.id, s.title);
  if (!seen.size) return null;
  const items = [...seen].slice(0, MAX_LISTED).map(([id, title]) => `#${id} (${title})`);
  return `Some SQL Lab-linked dashboard widgets changed since they were added (${items.join(", ")}). Refresh used the latest saved SQL text.`;
}

export function missingLinksLine(missing: number[]): string | null {
  const ids = [...new Set(missing)].slice(0, MAX_LISTED);
  if (!ids.length) return null;
  return `Some dashboard widgets reference missing SQL Lab queries (${ids.map((id) => `#${id}`).join(", ")}). Those widgets were skipped; edit widgets to relink or remove stale references.`;
}

export type FailureKind = "resolve" | "guardrail" | "execution";

export function failureKind(error: string): FailureKind {
  const e = error.toLowerCase();
  if (e.includes("resolve failed")) return "resolve";
  if (e.includes("invalid_sql") || e.includes("safety checks") || e.includes("guardrail")) return "guardrail";
  return "execution";
}

export function failureSummary(widgets: Widget[]): string | null {
  const failed = widgets.filter((w) => w.error);
  if (!failed.length) return null;
  const kinds: FailureKind[] = ["resolve", "guardrail", "execution"];
  const byKind = new Map<FailureKind, string[]>(kinds.map((k) => [k, []]));
  for (const w of failed) byKind.get(failureKind(w.error!))!.push(w.title);
  const counts = kinds.map((k) => `${k}: ${byKind.get(k)!.length}`).join(", ");
  const examples = kinds.filter((k) => byKind.get(k)!.length).map((k) => `${k}: ${byKind.get(k)!.slice(0, 2).join(", ")}`);
  return `Dashboard refresh completed with ${failed.length} failed widget(s) (${counts}). Check widget errors for details. Examples -> ${examples.join("; ")}`;
}

// The x column, the y columns and the chart type a result supports, the widget's own type first.
export function fitChart(w: Widget, result: QueryResult): Pick<Widget, "chartType" | "axisSpec" | "story"> {
  const profile = profileResult(result);
  const columns = result.columns ?? [];
  const chartType = chooseChart(result, w.chartType);
  const x = profile?.primaryDimension ?? profile?.timestampColumn ?? columns[0] ?? "";
  const metrics = (profile?.columns ?? []).filter((c) => c.role === "metric" && c.name !== x).map((c) => c.name);
  const y = metrics.length ? metrics : columns.slice(1, 3).filter((c) => c !== x);
  const rows = result.rows ?? [];
  let soWhat = "";
  if (rows.length === 1 && columns.length === 1) soWhat = `Current ${columns[0]} is ${String(rows[0][0])}.`;
  else if (profile?.isTimeseries) soWhat = "Trend view selected to highlight change over time.";
  const story: WidgetStory = {
    whatItRepresents: `${w.title} (${chartType})`,
    axes: y.length ? `X: ${x}; Y: ${y.join(", ")}` : `X: ${x}`,
    soWhat,
    caveats: rows.length === 0 ? "No rows returned; story is based on schema/profile fallback." : "",
  };
  return { chartType, axisSpec: { x, y }, story };
}

function parseCached(text: unknown): QueryResult | null {
  if (typeof text !== "string") return null;
  try {
    const value = JSON.parse(text);
    return value && Array.isArray(value.columns) && Array.isArray(value.rows) ? (value as QueryResult) : null;
  } catch {
    return null;
  }
}

export class DashboardRunner {
  private counter = 0;
  private lastSignature: string | null = null;

  async run(input: unknown[], deps: RunDeps, runNumber?: number): Promise<RunOutcome> {
    const { invoke } = deps;
    const now = deps.now ?? Date.now;
    const cancelRequested = deps.cancelRequested ?? (() => false);
    const record = (args: Record<string, unknown>) => invoke("record_lineage_event", args).catch(() => undefined);
    const started = now();
    const run = runNumber ?? ++this.counter;
    const runId = runLineageId(run, started);

    let schemaText: string | null = null;
    try {
      schemaText = schemaTextOf(await invoke("get_schema_info"));
    } catch {
      schemaText = null;
    }
    const signature = schemaSignature(schemaText);
    if (this.lastSignature !== null && this.lastSignature !== signature) {
      await invoke("clear_dashboard_widget_result_cache", { schemaSignature: this.lastSignature }).catch(() => undefined);
    }
    this.lastSignature = signature;
    const engineKind = schemaText ? engineKindOf(schemaText) : null;

    const widgets = input.map((w, i) => normalizeWidget(w, i, started));
    const stale: { id: number; title: string }[] = [];
    const missing: number[] = [];
    const sqls: string[] = [];
    for (let i = 0; i < widgets.length; i++) {
      const r = await resolveWidget(widgets[i], invoke, engineKind);
      sqls.push(r.sql);
      if (r.stale) stale.push(r.stale);
      if (r.missing) missing.push(r.missing);
      const base: Widget = { ...widgets[i], queryResult: undefined, error: r.error, loading: !r.error };
      widgets[i] = { ...base, lineageId: widgetLineageId(run, base, started), parentLineageId: runId };
    }
    for (const line of [staleLinksLine(stale), missingLinksLine(missing)]) if (line) deps.report?.(line);

    await record({ lineageId: runId, parentLineageId: null, runId, stage: "dashboard_run_started", artifactType: "dashboard_run", artifactId: runId, payloadJson: JSON.stringify({ widget_count: widgets.length, schema_signature: signature }) });
    const publish = () => deps.onWidgets?.([...widgets]);
    publish();
    let done = 0;
    let cacheHits = 0;
    let firstWidgetMs: number | null = null;
    let cancelled = false;
    deps.onProgress?.("Executing dashboard queries", 0, widgets.length);

    const runOne = async (i: number) => {
      const w = widgets[i];
      if (w.error) return;
      const sql = sqls[i];
      const fail = async (error: string) => {
        widgets[i] = { ...widgets[i], loading: false, error };
        await record({ lineageId: w.lineageId, parentLineageId: runId, runId, stage: "query_failed", artifactType: "dashboard_widget", artifactId: w.id, payloadJson: JSON.stringify({ sql, schema_signature: signature, chart_type: w.chartType, error }) });
      };
      try {
        if (!sql) return await fail("Empty SQL after resolve");
        if (schemaText !== null) {
          const check = await invoke<{ valid?: boolean; error_code?: string; user_hint?: string } | null>("validate_sql_plan", { sql, schema: schemaText });
          if (check && check.valid === false) return await fail(`${check.error_code || "invalid_sql"}: ${check.user_hint || "SQL did not pass safety checks"}`);
        }
        const hash = sqlHash(sql);
        const cached = await invoke<{ result_json?: string } | null>("get_dashboard_widget_result_cache", { widgetId: w.id, sqlHash: hash, schemaSignature: signature }).catch(() => null);
        let result = parseCached(cached?.result_json);
        const hit = result !== null;
        if (result) cacheHits++;
        else {
          result = await deps.runJob(sql, { cancelRequested, engineKind });
          await invoke("upsert_dashboard_widget_result_cache", { widgetId: w.id, sqlHash: hash, schemaSignature: signature, resultJson: JSON.stringify(result), ttlSeconds: CACHE_TTL_SECONDS }).catch((e) =>
            console.warn("[dashboard] widget cache store failed:", e),
          );
        }
        if (deps.sameEngine && !deps.sameEngine()) return await fail(ENGINE_CHANGED);
        const fitted = fitChart(w, result);
        widgets[i] = { ...widgets[i], ...fitted, queryResult: result, loading: false, error: undefined };
        await record({
          lineageId: w.lineageId, parentLineageId: runId, runId, stage: "query_executed", artifactType: "dashboard_widget", artifactId: w.id,
          payloadJson: JSON.stringify({ sql_hash: hash, sql, schema_signature: signature, chart_type: fitted.chartType, source_table: w.sourceTable ?? tableOf(sql), row_count: result.row_count ?? result.rows.length, cache_hit: hit }),
        });
        firstWidgetMs ??= now() - started;
      } catch (e) {
        await fail(e instanceof Error ? e.message : String(e));
      }
    };

    let next = 0;
    const worker = async () => {
      while (next < widgets.length) {
        if (cancelRequested()) {
          cancelled = true;
          return;
        }
        const i = next++;
        await runOne(i);
        done++;
        publish();
        deps.onProgress?.("Executing dashboard queries", done, widgets.length);
      }
    };
    await Promise.all(Array.from({ length: Math.min(MAX_WORKERS, widgets.length) }, worker));

    if (cancelled) {
      for (let i = 0; i < widgets.length; i++) if (widgets[i].loading) widgets[i] = { ...widgets[i], loading: false, error: CANCELLED };
      deps.report?.(CANCELLED);
    } else {
      const summary = failureSummary(widgets);
      if (summary) deps.report?.(summary);
    }
    publish();
    return { widgets, runLineageId: runId, totalMs: now() - started, firstWidgetMs, cacheHits, cancelled };
  }
}

// The first table a query reads, when the widget does not name one.
export function tableOf(sql: string): string | null {
  const m = /\bfrom\s+("(?:[^"]|"")+"|`[^`]+`|[\w.]+)/i.exec(sql);
  return m ? m[1] : null;
}

export const dashboardRunner = new DashboardRunner();
