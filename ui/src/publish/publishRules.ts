// The Publish tab's rules: asset filters and labels, snapshot summaries and selection, the
// lakehouse registration request and schedules read from pipeline documents.
import { jsonObject } from "../common/jsonObject";

export interface PublishedAsset {
  asset_id: string;
  dataset_id: string;
  name?: string | null;
  sink_uri?: string | null;
  schema_hash?: string | null;
  version?: number | null;
  table_format?: string | null;
  metadata_pointer?: string | null;
  partition_spec_json?: string | null;
  updated_at?: string | number | null;
}

export const assetFormat = (a: PublishedAsset) => (a.table_format || "parquet").toLowerCase();
export const isOpenTable = (a: PublishedAsset) => ["iceberg", "delta"].includes(assetFormat(a));

export function formatChips(assets: PublishedAsset[]): string[] {
  return [...new Set(assets.map(assetFormat))].sort();
}

export function filterAssets(assets: PublishedAsset[], format: string | null, query: string): PublishedAsset[] {
  const q = query.trim().toLowerCase();
  return assets.filter((a) => (!format || assetFormat(a) === format) && (!q || [a.name, a.asset_id, a.dataset_id, a.sink_uri].some((v) => (v ?? "").toLowerCase().includes(q))));
}

export function shortSinkUri(uri: string | null | undefined): string {
  const bare = (uri ?? "").replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  return bare.length > 48 ? `…${bare.slice(-46)}` : bare;
}

// A stored time: epoch milliseconds, as a number or a string of digits, or a date text.
export function timeMillis(v: string | number | null | undefined): number | null {
  if (v === null || v === undefined || v === "") return null;
  const n = typeof v === "number" ? v : /^\d+$/.test(v) ? Number(v) : Date.parse(v);
  return Number.isFinite(n) ? n : null;
}

export function shortDate(value: string | number | null | undefined): string {
  if (value === null || value === undefined || value === "") return "—";
  const d = new Date(timeMillis(value) ?? NaN);
  return Number.isNaN(d.getTime()) ? String(value) : d.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
}

export interface Snapshot {
  snapshotId: string;
  committedAtMs?: number | null;
  summaryJson?: string | null;
  createdAt?: string | null;
}

export function snapshotSummary(summaryJson: string | null | undefined): string {
  const o = jsonObject(summaryJson);
  if (!o) return (summaryJson ?? "").slice(0, 80);
  const out: string[] = [];
  if (o.added_data_files !== undefined) out.push(`+${o.added_data_files} files`);
  if (Number(o.deleted_data_files) > 0) out.push(`-${o.deleted_data_files} files`);
  if (o.total_records !== undefined) out.push(`${Number(o.total_records).toLocaleString("en-US")} rows`);
  return out.join(" · ");
}

// At most two selected; a third keeps the later of the two and adds the new one.
export function toggleSnapshot(selected: string[], id: string): string[] {
  if (selected.includes(id)) return selected.filter((s) => s !== id);
  return selected.length < 2 ? [...selected, id] : [selected[1], id];
}

export type LakeFormat = "iceberg" | "delta" | "parquet";

export interface RegisterInput {
  catalog: string;
  database: string;
  table: string;
  format: LakeFormat;
  pointer: string;
  sinkUri: string;
}

export const canRegister = (i: RegisterInput, config: string | null) => !!config && !!i.database.trim() && !!i.table.trim() && (i.format !== "iceberg" || !!i.pointer.trim());

export function registrationSpec(i: RegisterInput) {
  const storage = i.sinkUri.trim().replace(/\/+$/, "");
  const pointer = i.pointer.trim() || (i.format === "delta" ? `${storage}/_delta_log` : storage);
  return { id: { catalog: i.catalog.trim(), database: i.database.trim(), table: i.table.trim() }, format: i.format, storage_uri: storage, metadata_pointer: pointer, columns: [], parameters: {} };
}

export interface PipelineSpecRow {
  pipeline_id: string;
  name?: string;
  spec_json: string;
  run_target_id?: string | null;
  owner?: string | null;
  updated_at?: string | number | null;
}

export interface PipelineSchedule {
  pipelineId: string;
  name: string;
  cron: string;
  timezone: string;
  upstream: string[];
}

// A pipeline document's schedule as written: a field that is not text is null, and only the text
// upstream ids count.
export function scheduleFields(specJson: string): { cron: string | null; timezone: string | null; upstream: string[] } {
  const s = jsonObject(specJson)?.schedule as Record<string, unknown> | undefined;
  const str = (v: unknown) => (typeof v === "string" ? v : null);
  const upstream = Array.isArray(s?.upstream_pipeline_ids) ? (s!.upstream_pipeline_ids as unknown[]).filter((x): x is string => typeof x === "string") : [];
  return { cron: str(s?.cron), timezone: str(s?.timezone), upstream };
}

export function schedulesOf(specs: PipelineSpecRow[]): PipelineSchedule[] {
  const out: PipelineSchedule[] = [];
  for (const row of specs) {
    const s = scheduleFields(row.spec_json);
    const cron = s.cron?.trim() ?? "";
    if (!cron) continue;
    out.push({ pipelineId: row.pipeline_id, name: row.name || row.pipeline_id, cron, timezone: s.timezone ?? "UTC", upstream: s.upstream });
  }
  return out;
}

export function tickMessage(answer: unknown[] | undefined): string {
  if (!answer) return "Scheduler tick failed — see console.";
  if (!answer.length) return "Scheduler tick: no pipelines due.";
  return `Scheduler triggered ${answer.length} pipeline run${answer.length === 1 ? "" : "s"}.`;
}
