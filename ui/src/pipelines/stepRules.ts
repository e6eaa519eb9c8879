// Rules of the step panels: the row preview, the run estimate, the publish target and the
// step's column lineage.
import { jsonObject } from "../common/jsonObject";
import type { SpecNode } from "./specModel";

// The outer statement's words: strings, quoted names, comments and everything inside brackets
// are skipped, so a LIMIT inside a subquery or a literal does not count.
function outerWords(sql: string): string[] {
  const words: string[] = [];
  let depth = 0;
  let i = 0;
  while (i < sql.length) {
    const c = sql[i];
    const two = sql.slice(i, i + 2);
    if (c === "'" || c === '"' || c === "`") {
      const close = sql.indexOf(c, i + 1);
      i = close < 0 ? sql.length : close + 1;
      // A doubled quote continues the same literal.
      while (i < sql.length && sql[i] === c) {
        const next = sql.indexOf(c, i + 1);
        i = next < 0 ? sql.length : next + 1;
      }
      words.push("\0");
    } else if (two === "--") {
      const end = sql.indexOf("\n", i);
      i = end < 0 ? sql.length : end + 1;
    } else if (two === "/*") {
      const end = sql.indexOf("*/", i + 2);
      i = end < 0 ? sql.length : end + 2;
    } else if (c === "(") {
      depth++;
      i++;
    } else if (c === ")") {
      depth = Math.max(0, depth - 1);
      i++;
      if (depth === 0) words.push(")");
    } else if (/\s/.test(c)) {
      i++;
    } else {
      let j = i;
      while (j < sql.length && /[^\s'"`()]/.test(sql[j]) && sql.slice(j, j + 2) !== "--" && sql.slice(j, j + 2) !== "/*") j++;
      if (depth === 0) words.push(sql.slice(i, j));
      i = j;
    }
  }
  return words;
}

// The SQL the preview runs: as written when its outer statement already ends in LIMIT and a
// number, else wrapped with LIMIT 100.
export function previewSql(sql: string): string {
  const body = sql.trim().replace(/;\s*$/, "").trim();
  const words = outerWords(body);
  const n = words.length;
  const limited = n >= 2 && words[n - 2].toLowerCase() === "limit" && /^\d+$/.test(words[n - 1]);
  return limited ? body : `SELECT * FROM (${body}) AS _preview LIMIT 100`;
}

export interface Estimates {
  rows?: number | null;
  bytes?: number | null;
  duration_ms?: number | null;
  confidence?: string | null;
}

const one = (v: number) => (Math.round(v * 10) / 10).toFixed(1);
const present = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v);

export function estimateRows(v: number | null | undefined): string {
  if (!present(v)) return "—";
  if (v >= 1_000_000) return `${one(v / 1_000_000)}M rows`;
  if (v >= 1_000) return `${one(v / 1_000)}k rows`;
  return `${v} rows`;
}

export function estimateBytes(v: number | null | undefined): string {
  if (!present(v)) return "—";
  if (v >= 1e9) return `${one(v / 1e9)} GB`;
  if (v >= 1e6) return `${one(v / 1e6)} MB`;
  if (v >= 1e3) return `${one(v / 1e3)} kB`;
  return `${v} B`;
}

export function estimateDuration(v: number | null | undefined): string {
  if (!present(v)) return "—";
  if (v < 1000) return `${v} ms`;
  const s = Math.round(v / 100) / 10;
  return s < 60 ? `~${s}s` : `~${Math.round((s / 60) * 10) / 10}m`;
}

export const STEP_ROW_CAP = 50_000;
export const RUN_ROW_CAP = 5_000_000;
export const LARGE_RUN_ROWS = 250_000;

export type VerdictTone = "ok" | "warning" | "error";

export function verdict(rows: number | null | undefined): { text: string; tone: VerdictTone } {
  if (!present(rows)) return { text: "Within limits", tone: "ok" };
  if (rows >= RUN_ROW_CAP) return { text: "Exceeds policy — adjust limits", tone: "error" };
  if (rows >= LARGE_RUN_ROWS) return { text: "Large — confirm before running", tone: "warning" };
  return { text: "Well within limits", tone: "ok" };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function estimateChip(nodes: number, levels: number): string {
  return `${plural(nodes, "step")} · ${plural(levels, "level")}`;
}

export function estimateWhy(nodes: number, levels: number, depth: number): string {
  return `The estimate caps each step at ${STEP_ROW_CAP.toLocaleString()} rows and the run total at ${RUN_ROW_CAP.toLocaleString()} rows. Rows and bytes are heuristic — derived from SQL length and any explicit LIMIT clauses, not from a real EXPLAIN. The DAG has ${nodes} nodes across ${levels} parallel level${levels === 1 ? "" : "s"} (max depth ${depth}).`;
}

// The publish target of the Settings tab.
export type TableFormat = "iceberg" | "delta" | "parquet";

export interface PublishTarget {
  catalog_config_name: string;
  catalog: string;
  database: string;
  table: string;
  format: TableFormat;
  metadata_pointer?: string;
}

const parseObjectOrEmpty = (text: string) => jsonObject(text) ?? {};

export const asFormat = (v: unknown): TableFormat => (v === "delta" || v === "parquet" ? v : "iceberg");

export function readPublishTarget(text: string): PublishTarget | null {
  const t = parseObjectOrEmpty(text).publish_target;
  if (!t || typeof t !== "object" || Array.isArray(t)) return null;
  const o = t as Record<string, unknown>;
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  const target: PublishTarget = { catalog_config_name: s(o.catalog_config_name), catalog: s(o.catalog), database: s(o.database), table: s(o.table), format: asFormat(o.format) };
  if (s(o.metadata_pointer).trim()) target.metadata_pointer = s(o.metadata_pointer).trim();
  return target;
}

// Sets or removes `publish_target`; the document is printed compact, as the publish step reads it.
export function writePublishTarget(text: string, target: PublishTarget | null): string {
  const doc = parseObjectOrEmpty(text);
  if (target) {
    const { metadata_pointer, ...rest } = target;
    doc.publish_target = metadata_pointer?.trim() ? { ...rest, metadata_pointer: metadata_pointer.trim() } : rest;
  } else delete doc.publish_target;
  return JSON.stringify(doc);
}

export const FORMAT_CHIP: Record<TableFormat, string> = {
  iceberg: "auto-discovers latest metadata.json",
  delta: "uses _delta_log convention",
  parquet: "uses storage directory",
};

// Column lineage of a step, keyed by the whole pipeline id (daily and pipe_daily are two pipelines).
export function stepLineageKey(pipelineId: string, stepId: string): string {
  return `pipe_${pipelineId}::step::${stepId}`;
}

export function lineageDatasetLabel(datasetId: string): string {
  const m = /^pipe_.*::step::(.+)$/.exec(datasetId) ?? /^pipeline:.*:step:(.+)$/.exec(datasetId);
  return m ? m[1] : datasetId;
}

// A row of get_step_column_lineage, by the record's own keys.
export interface LineageRow {
  id: number;
  eventId: string;
  datasetId: string;
  columnName: string;
  edgeKind: string;
  upstreamDatasetId: string | null;
  upstreamColumn: string | null;
  transformKind: string | null;
  runId: string | null;
  payloadJson: string;
  createdAt: string;
}

export function splitLineage(rows: LineageRow[], key: string): { upstream: LineageRow[]; downstream: LineageRow[] } {
  return { upstream: rows.filter((r) => r.datasetId === key), downstream: rows.filter((r) => r.upstreamDatasetId === key) };
}

export function lineageConfidence(payload: string | null | undefined): { text: string; tone: "ok" | "neutral" | "warning" } | null {
  const c = parseObjectOrEmpty(payload ?? "").confidence;
  if (typeof c !== "number") return null;
  return { text: `${Math.round(c * 100)}%`, tone: c >= 0.9 ? "ok" : c >= 0.6 ? "neutral" : "warning" };
}

// "Why this step": the step's own rationale, else a sentence by kind.
export function whyThisStep(n: SpecNode, kindDescription: string): string {
  if (n._rationale?.trim()) return n._rationale;
  const into = n.sink_uri ? ` into \`${n.sink_uri}\`` : "";
  switch (n.kind.toLowerCase()) {
    case "sql":
      return `Runs SQL${into || (n.output_kind ? ` (${n.output_kind})` : "")}.`;
    case "python":
      return "Runs a PySpark snippet — only executes on Spark-based RunTargets (AWS Glue, AWS EMR Serverless, GCP Dataproc).";
    case "dq":
      return "Runs data-quality checks against the upstream output.";
    case "scd":
      return `Applies an SCD merge using template \`${n.scd_template_id || "—"}\`${into}.`;
    case "noop":
      return "Marker step — no execution.";
    case "publish":
      return `Publishes the upstream output${into}.`;
    default:
      return kindDescription;
  }
}
