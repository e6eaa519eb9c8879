// What each kind of step is called and looks like, the palette of new steps, and the steps made
// from catalog datasets.
import { idPart, type SpecNode } from "./specModel";

export type KindTone = "secondary" | "primary" | "warning" | "neutral" | "info" | "success";

interface KindInfo {
  label: string;
  description: string;
  tone: KindTone;
}

const KINDS: Record<string, KindInfo> = {
  source: { label: "Source", description: "Reads a catalog dataset into the pipeline.", tone: "secondary" },
  sql: { label: "SQL", description: "Runs a SQL statement against the connected engine.", tone: "primary" },
  dq: { label: "Data Quality", description: "Evaluates DQ rules and surfaces failures.", tone: "warning" },
  scd: { label: "Slowly Changing Dim", description: "Applies an SCD merge template.", tone: "secondary" },
  noop: { label: "Marker", description: "Placeholder node — no execution.", tone: "neutral" },
  python: { label: "Python", description: "Runs a Python script in the configured runtime.", tone: "info" },
  publish: { label: "Publish", description: "Publishes results to the configured sink.", tone: "success" },
  transform: { label: "Transform", description: "Applies a wrangling/transformation step.", tone: "info" },
};

export function kindInfo(kind: string | undefined): KindInfo {
  if (!kind) return { label: "Step", description: "Pipeline step.", tone: "neutral" };
  return KINDS[kind.toLowerCase()] ?? { label: kind, description: `${kind} step.`, tone: "neutral" };
}

export interface PaletteEntry {
  key: string;
  title: string;
  description: string;
  node: Omit<SpecNode, "id">;
}

export const STEP_PALETTE: PaletteEntry[] = [
  { key: "sql", title: "SQL query", description: "Write a SQL SELECT that reads from upstream steps.", node: { kind: "sql", sql: "SELECT *\nFROM <upstream_step>" } },
  { key: "transform", title: "Column mapping", description: "Declarative source→target column mapping (no SQL).", node: { kind: "transform", column_map: [] } },
  { key: "dq", title: "Data quality check", description: "Assert an expectation over upstream rows; fail the run on violation.", node: { kind: "dq", sql: "-- assertion SQL: returns 0 rows when valid\nSELECT 1 WHERE FALSE" } },
  { key: "scd", title: "SCD2 merge", description: "Apply a slowly-changing-dimension template to upstream rows.", node: { kind: "scd", scd_template_id: "scd2_standard" } },
  {
    key: "python",
    title: "Python (PySpark)",
    description: "Run a PySpark snippet — Spark RunTargets only (Glue / EMR / Dataproc).",
    node: { kind: "python", python: '# upstream step outputs are Spark temp views.\n# assign the final DataFrame to `result`.\nresult = spark.table("<upstream_step>")' },
  },
  { key: "noop", title: "Marker", description: "Placeholder node for DAG shaping — no execution.", node: { kind: "noop" } },
];

// Catalog datasets as the list command answers them (camelCase keys).
export interface CatalogDataset {
  datasetId: string;
  name?: string;
  layer?: string;
  sinkUri?: string;
  openTableFormat?: string;
  engineTableBinding?: string;
  tableFormat?: string;
}

export interface PaletteDrop {
  partial: Omit<SpecNode, "id">;
  idHint: string;
}

export const PALETTE_MIME = "application/varnoth-palette-node";

function withoutEmpty(node: Record<string, unknown>): Omit<SpecNode, "id"> {
  return Object.fromEntries(Object.entries(node).filter(([, v]) => v !== undefined && v !== null && v !== "")) as unknown as Omit<SpecNode, "id">;
}

export function sourceNodeFor(d: CatalogDataset): PaletteDrop {
  return {
    idHint: `source_${idPart(d.datasetId)}`,
    partial: withoutEmpty({
      kind: "source",
      dataset_id: d.datasetId,
      source_table: d.engineTableBinding,
      sink_uri: d.sinkUri,
      table_format: d.openTableFormat ?? d.tableFormat,
      _rationale: `Reads from catalog dataset \`${d.name ?? d.datasetId}\`.`,
    }),
  };
}

export function publishNodeFor(d: CatalogDataset): PaletteDrop {
  return {
    idHint: `publish_${idPart(d.datasetId)}`,
    partial: withoutEmpty({
      kind: "publish",
      dataset_id: d.datasetId,
      sink_uri: d.sinkUri,
      table_format: d.openTableFormat ?? d.tableFormat,
      _rationale: `Publishes results to \`${d.name ?? d.datasetId}\`.`,
    }),
  };
}

const inLayers = (layers: string[]) => (d: CatalogDataset) => layers.includes((d.layer ?? "").toLowerCase());
export const sourceDatasets = (all: CatalogDataset[]) => all.filter(inLayers(["bronze", "silver", "gold"]));
export const targetDatasets = (all: CatalogDataset[]) => all.filter(inLayers(["silver", "gold", "reporting"]));

export function matchesDataset(d: CatalogDataset, query: string): boolean {
  const q = query.trim().toLowerCase();
  return !q || [d.name, d.datasetId, d.layer].some((v) => (v ?? "").toLowerCase().includes(q));
}

function firstLine(s: string | undefined): string {
  return (s ?? "").split("\n").find((l) => l.trim())?.trim() ?? "";
}

function cut(line: string): string {
  return line.length > 52 ? `${line.slice(0, 49)}…` : line;
}

// The line under a card's id.
export function cardHint(n: SpecNode): string {
  const kind = n.kind.toLowerCase();
  if (kind === "source") return cut(n.dataset_id || n.source_table || n.sink_uri || "");
  if (kind === "python") return cut(firstLine(n.python));
  return cut(n.sink_uri || firstLine(n.sql) || n.output_kind || "");
}
