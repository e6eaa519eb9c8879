// What the Home screen knows about the workspace: counts, one signal per journey stage, the
// resume cards and the recent sources, all computed from the lists the Home reads.
import type { Stage } from "../nav/navigation";

type Row = Record<string, unknown>;

export interface HomeLists {
  datasets: Row[];
  pipelines: Row[];
  runs: Row[];
  dashboards: Row[];
  savedQuestions: Row[];
  drafts: Row[];
  connections: Row[];
  dqRules: Row[];
  publishedAssets: Row[];
}

export const EMPTY_LISTS: HomeLists = {
  datasets: [], pipelines: [], runs: [], dashboards: [], savedQuestions: [], drafts: [], connections: [], dqRules: [], publishedAssets: [],
};

export interface HomeCounts {
  connections: number;
  datasets: number;
  pipelines: number;
  dqRules: number;
  dashboards: number;
  savedQueries: number;
  publishedAssets: number;
  recentFailedRuns: number;
  recentSuccessRuns: number;
}

// A run its quality gate blocked did not publish, and needs attention as much as a failed one.
const FAILED = new Set(["failed", "error", "stub_failed", "blocked"]);
const SUCCEEDED = new Set(["succeeded", "success", "ok"]);

function runStatus(run: Row): string {
  return typeof run.status === "string" ? run.status.toLowerCase() : "";
}

export function homeCounts(lists: HomeLists): HomeCounts {
  const runs = lists.runs.slice(0, 60);
  return {
    connections: lists.connections.length,
    datasets: lists.datasets.length,
    pipelines: lists.pipelines.length,
    dqRules: lists.dqRules.length,
    dashboards: lists.dashboards.length,
    savedQueries: lists.savedQuestions.length,
    publishedAssets: lists.publishedAssets.length,
    recentFailedRuns: runs.filter((r) => FAILED.has(runStatus(r))).length,
    recentSuccessRuns: runs.filter((r) => SUCCEEDED.has(runStatus(r))).length,
  };
}

export type Tone = "muted" | "healthy" | "attention";
export interface StageSignal {
  primary: string;
  secondary?: string;
  tone: Tone;
  badge?: string;
}

const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;
const toneOf = (n: number): Tone => (n > 0 ? "healthy" : "muted");
const badge = (n: number) => (n > 0 ? String(n) : undefined);

export function stageSignals(c: HomeCounts): Record<Stage, StageSignal> {
  const failed = c.recentFailedRuns;
  return {
    home: { primary: "", tone: "muted" },
    connect: { primary: plural(c.connections, "source"), tone: toneOf(c.connections), badge: badge(c.connections) },
    profile: { primary: c.datasets ? plural(c.datasets, "dataset") : "No tables yet", tone: toneOf(c.datasets), badge: badge(c.datasets) },
    quality: { primary: c.dqRules ? plural(c.dqRules, "rule") : "No rules yet", tone: toneOf(c.dqRules), badge: badge(c.dqRules) },
    wrangle: {
      primary: c.pipelines ? plural(c.pipelines, "build") : "No builds yet",
      secondary: failed ? `${failed} failed` : undefined,
      tone: failed ? "attention" : toneOf(c.pipelines),
      badge: badge(c.pipelines),
    },
    model: { primary: `${c.datasets} organized`, tone: toneOf(c.datasets) },
    explore: {
      primary: `${c.savedQueries} saved`,
      secondary: plural(c.dashboards, "dashboard"),
      tone: toneOf(c.savedQueries + c.dashboards),
      badge: badge(c.dashboards),
    },
    publish: { primary: c.publishedAssets ? `${c.publishedAssets} saved` : "Nothing saved yet", tone: toneOf(c.publishedAssets), badge: badge(c.publishedAssets) },
    operate: {
      primary: failed ? `${failed} failed runs` : `${c.recentSuccessRuns} successful`,
      tone: failed ? "attention" : c.recentSuccessRuns ? "healthy" : "muted",
      badge: badge(failed),
    },
    agents: { primary: "Ready", tone: "healthy" },
    settings: { primary: "Workspace", tone: "muted" },
  };
}

// A record's time in Unix milliseconds: a number as it is; a text of a number above 10^9 as that
// number; any other text parsed as a date; anything else is no time.
export function recordTime(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const asNumber = Number(value);
  if (Number.isFinite(asNumber) && asNumber > 1e9) return asNumber;
  // The knowledge base's datetime('now') texts carry no zone and are UTC.
  const sqliteUtc = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d+)?$/.test(value.trim());
  const parsed = Date.parse(sqliteUtc ? `${value.trim().replace(" ", "T")}Z` : value);
  return Number.isNaN(parsed) ? undefined : parsed;
}

// A stable sort, newest first by one time key; rows without a time go last.
export function newestFirst<T extends Row>(rows: T[], key: string): T[] {
  return rows.map((row) => ({ row, time: recordTime(row[key]) ?? -Infinity })).sort((a, b) => b.time - a.time).map((e) => e.row);
}

export type CardKind = "dashboard" | "query" | "pipeline" | "nl" | "dataset";
export const KIND_LABELS: Record<CardKind, string> = { dashboard: "Dashboard", query: "Question", pipeline: "Run", nl: "Draft", dataset: "Table" };

export interface ResumeCard {
  id: string;
  kind: CardKind;
  title: string;
  stage: Stage;
  time?: number;
  meta?: string;
  // A saved question's SQL, opened in the SQL tab.
  sql?: string;
}

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const idOf = (row: Row, ...keys: string[]) => {
  for (const k of keys) if (row[k] !== undefined && row[k] !== null) return String(row[k]);
  return "";
};

export function resumeCards(lists: HomeLists): ResumeCard[] {
  const cards: ResumeCard[] = [
    // Dashboard collections: their record keeps only a creation time.
    ...lists.dashboards.slice(0, 2).map((d): ResumeCard => ({
      id: idOf(d, "collection_id"), kind: "dashboard", title: text(d.name) ?? "Untitled dashboard", stage: "publish", time: recordTime(d.created_at),
    })),
    ...lists.savedQuestions.slice(0, 2).map((q): ResumeCard => ({
      id: idOf(q, "id", "question_id"), kind: "query", title: text(q.title) ?? "Saved question", stage: "explore", time: recordTime(q.updated_at), sql: text(q.sql_text),
    })),
    ...lists.runs.slice(0, 2).map((r): ResumeCard => ({
      id: idOf(r, "id", "run_id"), kind: "pipeline", title: text(r.pipeline_id) ?? "Run", stage: "wrangle", time: recordTime(r.created_at), meta: text(r.status),
    })),
    ...lists.drafts.slice(0, 1).map((n): ResumeCard => ({
      id: idOf(n, "draft_id", "id"), kind: "nl", title: text(n.intent)?.slice(0, 72) ?? "Last draft", stage: "explore", time: recordTime(n.created_at), meta: text(n.kind),
    })),
    ...lists.datasets.slice(0, 2).map((ds): ResumeCard => ({
      id: idOf(ds, "datasetId", "id"), kind: "dataset", title: text(ds.name) ?? text(ds.datasetId) ?? "Untitled table", stage: "model", time: recordTime(ds.updatedAt),
    })),
  ];
  // A stable sort keeps the table order among cards of equal time.
  return cards.sort((a, b) => (b.time ?? 0) - (a.time ?? 0)).slice(0, 6);
}

// Where opening a card leads: a question to Ask's SQL tab, a draft to Ask's ask tab, the other
// kinds to their own phase.
export interface CardDestination {
  phase: "dashboards" | "query" | "pipelines" | "model";
  askTab?: "ask" | "sql";
}

export function cardDestination(kind: CardKind): CardDestination {
  switch (kind) {
    case "dashboard": return { phase: "dashboards" };
    case "query": return { phase: "query", askTab: "sql" };
    case "nl": return { phase: "query", askTab: "ask" };
    case "pipeline": return { phase: "pipelines" };
    case "dataset": return { phase: "model" };
  }
}

export interface RecentSource {
  id: string;
  name: string;
  provider?: string;
  lastUsed?: number;
  profileKey?: string;
}

export function recentSources(connections: Row[]): RecentSource[] {
  return connections
    .map((p): RecentSource => ({
      id: idOf(p, "profile_id", "id"),
      name: text(p.label) ?? text(p.profile_id) ?? "Untitled source",
      provider: text(p.provider),
      lastUsed: recordTime(p.last_used_at),
      profileKey: text(p.profile_key),
    }))
    .sort((a, b) => (b.lastUsed ?? 0) - (a.lastUsed ?? 0))
    .slice(0, 3);
}

export function greeting(now: Date, displayName?: string | null): string {
  const h = now.getHours();
  const part = h < 12 ? "Good morning" : h < 17 ? "Good afternoon" : "Good evening";
  const first = displayName?.trim().split(/\s+/)[0];
  return first ? `${part}, ${first}` : part;
}

export function summaryLine(c: HomeCounts): string {
  const issues = c.recentFailedRuns;
  const head = issues ? `${plural(issues, "issue")} need attention.` : "Everything looks quiet.";
  const parts: string[] = [];
  if (c.connections) parts.push(`${plural(c.connections, "source")} ready`);
  const runs = c.recentFailedRuns + c.recentSuccessRuns;
  if (runs) parts.push(`${plural(runs, "run")} today`);
  return parts.length ? `${head} ${parts.join(" · ")}.` : head;
}

export interface PrimaryAction {
  label: string;
  hint: string;
  target: "connect" | "explore";
}

export function primaryAction(c: HomeCounts): PrimaryAction {
  return c.connections === 0
    ? { label: "Connect data", hint: "Start by adding a source. We will keep credentials in your keychain.", target: "connect" }
    : { label: "Ask a question", hint: "Use your connected data to get an answer and a chart.", target: "explore" };
}

// "just now", "{m}m ago", "{h}h ago", "{d}d ago"; with `weeks`, days stop at 7 and "{w}w ago"
// follows (the resume cards use weeks, the source list does not).
export function timeAgo(time: number, now: number, weeks = false): string {
  const minutes = Math.floor(Math.max(0, now - time) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (!weeks || days < 7) return `${days}d ago`;
  return `${Math.floor(days / 7)}w ago`;
}
