// Quick search (the data-setup drawer and the palette's search) and opening a recent item. The
// first match wins, in this order: a phase label, a text about pipelines or agents, a column of
// the current result, a catalog dataset, a mounted table.
import { NAMED_PHASES, type Phase } from "../nav/navigation";

type Row = Record<string, unknown>;

export interface SearchContext {
  resultColumns: readonly string[];
  datasets: readonly Row[];
  tables: readonly string[];
}

export type SearchHit =
  | { kind: "phase"; phase: Phase }
  | { kind: "pipelines" }
  | { kind: "column"; column: string }
  | { kind: "dataset"; datasetId: string }
  | { kind: "table"; table: string; sql: string }
  | { kind: "none"; message: string };

export const NO_MATCH = "No catalog match found";

const lower = (v: unknown) => (typeof v === "string" ? v.toLowerCase() : "");

export function datasetId(row: Row): string {
  const id = row.datasetId ?? row.dataset_id ?? row.id;
  return typeof id === "string" ? id : "";
}

// A table name comes from the data source and may hold anything: a plain (optionally
// schema-qualified) name is used as it is, any other is quoted as one identifier, so the name
// can never add SQL of its own.
const PLAIN_NAME = /^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*$/;

export function tableQuery(table: string): string {
  const name = PLAIN_NAME.test(table) ? table : `"${table.replace(/"/g, '""')}"`;
  return `SELECT * FROM ${name} LIMIT 100;`;
}

export function quickSearch(query: string, ctx: SearchContext): SearchHit {
  const q = query.trim().toLowerCase();
  if (!q) return { kind: "none", message: NO_MATCH };
  const phase = NAMED_PHASES.find((p) => p.label.toLowerCase() === q || p.phase === q);
  if (phase) return { kind: "phase", phase: phase.phase };
  if (q.includes("pipeline") || q.includes("agent")) return { kind: "pipelines" };
  const column = ctx.resultColumns.find((c) => c.toLowerCase().includes(q));
  if (column) return { kind: "column", column };
  const dataset = ctx.datasets.find((d) => datasetId(d) && [d.name, datasetId(d), d.sinkUri ?? d.sink_uri].some((v) => lower(v).includes(q)));
  if (dataset) return { kind: "dataset", datasetId: datasetId(dataset) };
  const table = ctx.tables.find((t) => t.toLowerCase().includes(q));
  if (table) return { kind: "table", table, sql: tableQuery(table) };
  return { kind: "none", message: NO_MATCH };
}

export type RecentOpen =
  | { kind: "dataset"; datasetId: string }
  | { kind: "table"; table: string; sql: string }
  | { kind: "missing"; message: string };

// Recent and favourite items are "dataset:{id}" or "table:{name}".
export function openRecentItem(key: string, ctx: Pick<SearchContext, "datasets" | "tables">): RecentOpen {
  if (key.startsWith("dataset:")) {
    const id = key.slice("dataset:".length);
    return ctx.datasets.some((d) => datasetId(d) === id) ? { kind: "dataset", datasetId: id } : { kind: "missing", message: "Dataset no longer exists in catalog" };
  }
  const table = key.startsWith("table:") ? key.slice("table:".length) : key;
  return ctx.tables.includes(table) ? { kind: "table", table, sql: tableQuery(table) } : { kind: "missing", message: "Table is not available in current schema" };
}

// The dataset that grounds Ask: the one picked in the drawer, else the most recent "dataset:"
// item that still exists, else the first catalog dataset.
export function selectedDataset(picked: string | null, recent: readonly string[], datasets: readonly Row[]): string | null {
  const exists = (id: string) => datasets.some((d) => datasetId(d) === id);
  if (picked && exists(picked)) return picked;
  const fromRecent = recent.filter((k) => k.startsWith("dataset:")).map((k) => k.slice(8)).find(exists);
  return fromRecent ?? (datasets.length ? datasetId(datasets[0]) || null : null);
}
