// The Pipelines workspace's own rules: the starter document, save rules, the editing history,
// run polling with back-off, the run estimate and the failure explanation.
import { jsonObject } from "../common/jsonObject";
import { quoteIdentifier } from "../ask/sqlText";
import { scheduleFields, timeMillis } from "../publish/publishRules";
import { sourceDatasetIds, type SpecNode } from "./specModel";
import starter from "./starterSpec.json";
import { randomDigits } from "../common/ids";

export const DEFAULT_PIPELINE_ID = "pl_curated_example";
export const DEFAULT_PIPELINE_NAME = "Curated promote (template)";
export const LOCAL_STUB_TARGET = "rt_local_stub";

// The back end's tests save this same file. Its step names no output kind: a curated_table output
// must say where it lands, and the starter has nowhere to put it yet.
export const STARTER_SPEC = JSON.stringify(starter, null, 2);

export const newPipelineId = (now: number) => `pl_${now.toString(36)}`;

export const draftId = (kind: string, now: number, random: () => number = Math.random) => `nld_${kind}_${now.toString(36)}_${randomDigits(6, 36, random)}`;

export interface EditorSchedule {
  cron: string;
  timezone: string;
  upstream: string;
}

export const splitIds = (text: string) => text.split(",").map((s) => s.trim()).filter(Boolean);

export function scheduleOf(text: string): EditorSchedule {
  const s = scheduleFields(text);
  return { cron: s.cron ?? "0 6 * * *", timezone: s.timezone ?? "UTC", upstream: s.upstream.join(", ") };
}

// The text as saved: the editor's schedule written in and `source_dataset_ids` recomputed. Text
// that does not parse is saved as it is, so nothing typed is lost.
export function textToSave(text: string, schedule: EditorSchedule): string {
  const doc = jsonObject(text);
  if (!doc) return text;
  doc.schedule = { cron: schedule.cron, timezone: schedule.timezone, upstream_pipeline_ids: splitIds(schedule.upstream) };
  const nodes = (Array.isArray(doc.nodes) ? doc.nodes : []).filter((n) => typeof n?.kind === "string") as SpecNode[];
  const ids = sourceDatasetIds(nodes);
  if (ids.length) doc.source_dataset_ids = ids;
  else delete doc.source_dataset_ids;
  return JSON.stringify(doc, null, 2);
}

export type SavedState = "Not saved" | "Unsaved changes" | "Saved";

// The back end stores its own normalized form of a saved text, so the page remembers which text
// that stored form came from.
export interface SaveRecord {
  pipelineId: string;
  stored: string;
  text: string;
}

export function savedState(stored: { pipeline_id: string; spec_json: string }[], id: string, text: string, last: SaveRecord | null = null): SavedState {
  const row = stored.find((r) => r.pipeline_id === id);
  if (!row) return "Not saved";
  if (row.spec_json === text) return "Saved";
  return last && last.pipelineId === id && last.stored === row.spec_json && last.text === text ? "Saved" : "Unsaved changes";
}

// The editing history: at most 50 texts; a change after an undo drops the redo part.
export interface History {
  entries: string[];
  at: number;
}

export const HISTORY_LIMIT = 50;

export const startHistory = (text: string): History => ({ entries: [text], at: 0 });

export function pushHistory(h: History, text: string): History {
  if (h.entries[h.at] === text) return h;
  const entries = [...h.entries.slice(0, h.at + 1), text];
  const drop = Math.max(0, entries.length - HISTORY_LIMIT);
  return { entries: entries.slice(drop), at: entries.length - 1 - drop };
}

export const undo = (h: History): History => (canUndo(h) ? { ...h, at: h.at - 1 } : h);
export const redo = (h: History): History => (canRedo(h) ? { ...h, at: h.at + 1 } : h);
export const current = (h: History) => h.entries[h.at];
export const canUndo = (h: History) => h.at > 0;
export const canRedo = (h: History) => h.at < h.entries.length - 1;

// Run polling: 3 s first, then ×1.5 with ±15 % jitter, never under 3 s nor (before jitter)
// over 30 s; a failed poll doubles the wait without jitter.
export const FIRST_POLL_MS = 3000;
export const MAX_POLL_MS = 30000;

export function nextPollDelay(delay: number, pollFailed: boolean, random: () => number = Math.random): number {
  if (pollFailed) return Math.min(MAX_POLL_MS, delay * 2);
  const grown = Math.min(MAX_POLL_MS, delay * 1.5);
  return Math.max(FIRST_POLL_MS, grown * (0.85 + random() * 0.3));
}

export const isActiveRun = (status: string | undefined) => status === "queued" || status === "running";

export interface RunRow {
  run_id: string;
  pipeline_id?: string;
  status: string;
  summary_json?: string | null;
  created_at?: string | number | null;
  last_polled_at?: string | number | null;
  mode?: string;
}

export interface LogRow {
  seq?: number;
  level?: string;
  message?: string;
  created_at?: string | number;
}

function summaryOf(run: RunRow): Record<string, unknown> {
  return jsonObject(run.summary_json ?? "") ?? {};
}

export function formatSize(bytes: number): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let v = bytes;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  return `${u === 0 || v >= 10 ? Math.round(v) : v.toFixed(1)} ${units[u]}`;
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)} s`;
  return `${Math.round(ms / 60_000)} min`;
}

export interface HistoryEstimate {
  text: string;
  tooltip: string;
}

// The estimate from the last five successful runs of the pipeline.
export function historyEstimate(runs: RunRow[]): HistoryEstimate | null {
  const ok = runs.filter((r) => r.status === "succeeded" || r.status === "stub_completed").slice(0, 5);
  if (!ok.length) return null;
  const avg = (key: string) => ok.reduce((s, r) => s + (Number(summaryOf(r)[key]) || 0), 0) / ok.length;
  const confidence = ok.length >= 3 ? "high" : "low — few samples";
  return {
    text: `~${Math.round(avg("rows")).toLocaleString("en-US")} rows · ${formatSize(avg("bytes"))} · ${formatDuration(avg("duration_ms"))}`,
    tooltip: `From ${ok.length} recent run${ok.length === 1 ? "" : "s"} · confidence ${confidence}`,
  };
}

const SEVERITY: Record<string, number> = { critical: 4, fatal: 4, error: 3, warn: 2, warning: 2 };
const severity = (level: string | undefined) => SEVERITY[(level ?? "").toLowerCase()] ?? 1;

export interface FailureExplanation {
  summary: string;
  context: LogRow[];
  culprit: LogRow | null;
  ranFor: string | null;
}

export const isFailedRun = (status: string) => status === "failed" || status === "stub_failed";

// The run notice's tone follows the run's status: a run that ended failed is no success.
export function runNoticeSeverity(status: string): "success" | "info" | "warning" | "error" {
  if (isFailedRun(status)) return "error";
  if (status === "blocked" || status === "cancelled") return "warning";
  if (status === "queued" || status === "running") return "info";
  return "success";
}

export function explainFailure(run: RunRow, logs: LogRow[]): FailureExplanation {
  let at = -1;
  logs.forEach((l, i) => {
    if (at < 0 || severity(l.level) >= severity(logs[at].level)) at = i;
  });
  const culprit = at >= 0 ? logs[at] : null;
  const first = (culprit?.message ?? "").split("\n")[0].slice(0, 120);
  const summary = culprit ? `${(culprit.level ?? "").toUpperCase()}: ${first}` : "Run failed.";
  const start = timeMillis(run.created_at);
  const end = timeMillis(run.last_polled_at);
  const ranFor = start !== null && end !== null && end >= start ? `Ran ${formatDuration(end - start)} before failing` : null;
  return { summary, culprit, context: at >= 0 ? logs.slice(Math.max(0, at - 2), at + 2) : [], ranFor };
}

export function stageHint(runs: RunRow[]): "ingest" | "transform" | "publish" {
  if (!runs.length) return "ingest";
  return ["dry_run_ok", "running", "queued"].includes(runs[0].status) ? "transform" : "publish";
}

// A sample-rows read for the drafting context; the table name comes from the schema, so each
// dotted part is quoted.
export const sampleRowsSql = (table: string) => `SELECT * FROM ${table.split(".").map(quoteIdentifier).join(".")} LIMIT 3`;

export const draftNotice = (warnings: number) => (warnings ? `Build drafted with ${warnings} note(s). Review before running.` : "Build drafted. Review before running.");
