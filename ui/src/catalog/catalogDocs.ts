// The Catalog's documents: lake layers, new dataset records, the data-plane steps, mapping
// specs, gate documents, their proposals and the memory facts the workspace records.
import { slug } from "../common/ids";

export const LAYERS = [
  { id: "raw", description: "File-form landing zone. Not yet query-ready." },
  { id: "bronze", description: "First query-ready tables. Minimal transform." },
  { id: "silver", description: "Cleaned, contract-bound. Business-safe consumption." },
  { id: "gold", description: "Aggregated, analytics-ready marts." },
  { id: "reporting", description: "Final reporting / dashboards surface." },
] as const;

export function layerOf(text: string | null | undefined): (typeof LAYERS)[number] | null {
  const key = (text ?? "").trim().toLowerCase();
  return LAYERS.find((l) => l.id === key) ?? null;
}

// The id a new dataset's name gives, before it is checked against the stored datasets.
export function newDatasetId(name: string): string {
  return `ds_${slug(name)}`;
}

export interface DatasetForm {
  name: string;
  layer?: string;
  sinkUri: string;
  owner?: string;
  openTableFormat?: string;
}

const orNull = (v: string | undefined) => (v && v.trim() ? v.trim() : null);

export const datasetFormError = (form: DatasetForm) => (!form.name.trim() || !form.sinkUri.trim() ? "Name and sink URI are required." : null);

// The record sent to `upsert_catalog_dataset`; an edited dataset keeps its stored fields. Its
// version is the one the row was read at: the store moves a changed row one past it (sync tells
// edits apart by version) and refuses an edit read before the row last changed.
export function datasetRecord(form: DatasetForm, datasetId: string, stored?: Record<string, unknown> | null): Record<string, unknown> {
  return {
    datasetId,
    name: form.name.trim(),
    layer: form.layer?.trim() || "bronze",
    sinkUri: form.sinkUri.trim(),
    owner: orNull(form.owner),
    openTableFormat: orNull(form.openTableFormat),
    version: stored?.version ?? 1,
    schemaHash: stored?.schemaHash ?? null,
    tagsJson: stored?.tagsJson ?? null,
    catalogUri: stored?.catalogUri ?? null,
    warehouseUri: stored?.warehouseUri ?? null,
    lastSnapshotId: stored?.lastSnapshotId ?? null,
  };
}

export const PLANE_STEPS = [
  ["add_connection", "Connect"],
  ["configure_run_target", "Run target"],
  ["register_bronze_dataset", "Bronze"],
  ["register_silver_or_gold_target", "Silver/Gold"],
  ["author_contract", "Contract"],
  ["draft_pipeline", "Pipeline"],
] as const;

export type StepState = "done" | "current" | "upcoming";

export function planeSteps(nextAction: string): { id: string; label: string; state: StepState }[] {
  const at = nextAction === "all_set" ? PLANE_STEPS.length : PLANE_STEPS.findIndex(([id]) => id === nextAction);
  return PLANE_STEPS.map(([id, label], i) => ({ id, label, state: at < 0 ? "upcoming" : i < at ? "done" : i === at ? "current" : "upcoming" }));
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function planeSummary(layerCounts: number[], pipelines: number, contracts: number): string {
  const n = layerCounts.reduce((a, b) => a + b, 0);
  return `Catalog · ${plural(n, "dataset")} · ${plural(pipelines, "pipeline")} · ${plural(contracts, "contract")}`;
}

// Where the overview's next action leads: a stage (named by the phase that opens it) with its
// button, or the Catalog's own action.
export function nextActionLink(nextAction: string, hasConnection: boolean): { phase: string; label: string } | { own: "register" | "connect_first" } | null {
  switch (nextAction) {
    case "add_connection": return { phase: "connect", label: "Open Sources" };
    case "configure_run_target": return { phase: "monitor", label: "Open Monitor" };
    case "register_bronze_dataset":
    case "register_silver_or_gold_target": return { own: hasConnection ? "register" : "connect_first" };
    case "author_contract": return { phase: "quality", label: "Open Govern" };
    case "draft_pipeline": return { phase: "pipelines", label: "Open Pipelines" };
    default: return null;
  }
}

export function registrationSummary(result: { registered?: unknown[]; already_present?: number; errors?: unknown[] }): { text: string; tone: "ok" | "warn" } {
  const n = result.registered?.length ?? 0;
  const k = result.already_present ?? 0;
  const e = result.errors?.length ?? 0;
  const text = `Registered ${n} new bronze dataset${n === 1 ? "" : "s"}${k > 0 ? ` · ${k} already in catalog` : ""}${e > 0 ? ` · ${e} failed` : ""}.`;
  return { text, tone: e > 0 ? "warn" : "ok" };
}

export interface MappingInput {
  mappingId?: string;
  source: string;
  target: string;
  targetLayer?: string;
  ruleId?: string;
  quarantineSink?: string;
  strategy?: string;
  // The source's columns where the schema gives them; unknown columns are then left out.
  sourceColumns?: readonly string[] | null;
}

export function mappingSpec(input: MappingInput): Record<string, unknown> {
  const columns = input.sourceColumns ? new Set(input.sourceColumns.map((c) => c.toLowerCase())) : null;
  const has = (column: string) => !columns || columns.has(column.toLowerCase());
  const transforms = [
    { column: "updated_at", op: "cast", to: "TIMESTAMP", mode: "strict" },
    { column: "country", op: "fill_null", value: "unknown" },
  ].filter((t) => has(t.column));
  const sink = orNull(input.quarantineSink);
  return {
    mapping_id: input.mappingId?.trim() || `map_${input.source}_to_${input.target}`,
    version: 1,
    source: { dataset_id: input.source, layer: "bronze" },
    target: { dataset_id: input.target, layer: input.targetLayer?.trim() || "silver" },
    transforms,
    validation: { rules: [{ id: input.ruleId?.trim() || "not_null_primary_key", type: "not_null", severity: "error" }] },
    quarantine: { mode: sink ? "reject_row" : "off", sink_uri: sink, reason_code_column: "dq_reason" },
    merge: {
      strategy: input.strategy?.trim() || "upsert",
      keys: ["id"].filter(has),
      watermark_column: has("updated_at") ? "updated_at" : null,
      delete_mode: "soft_delete",
    },
    lineage: { depends_on: [input.source], evidence_ids: ["evidence:catalog_schema_profile", "evidence:column_lineage_events"] },
  };
}

const costOf = (rows: number, bytes: number, usd: number, seconds: number) => JSON.stringify({ rows, bytes, usd_proxy: usd, seconds_estimate: seconds });

export function mappingProposal(spec: Record<string, unknown>, now: number, sourceTool = "catalog.mapping_editor", title?: string): Record<string, unknown> {
  const id = String(spec.mapping_id);
  return {
    requestId: `catalog:mapping:${now}`,
    kind: "mapping_spec",
    title: title ?? `Mapping spec: ${id}`,
    riskTier: "high",
    priority: 85,
    owner: "catalog",
    sourceTool,
    beforeJson: JSON.stringify({ mapping_id: id, source: spec.source, target: spec.target, status: "draft" }),
    proposedJson: JSON.stringify(spec),
    afterPreviewJson: JSON.stringify({ mapping_id: id, status_if_approved: "active", promotion_gate: "requires_dq_pass" }),
    criticReasonsJson: "[]",
    costPreviewJson: costOf(15000, 3_000_000, 0.08, 18),
  };
}

// The recorded promotion a gate is proposed for, as the form read it from the store.
export interface GatedPromotion {
  datasetId?: string;
  fromZone: string;
  toZone: string;
  fromAssetId?: string | null;
}

export interface GateInput {
  promotionId: string;
  status: string;
  rulePack?: string;
  evidenceIds?: string;
  overrideReason?: string;
  promotion?: GatedPromotion;
}

// With the promotion named, the back end approves the gate only while the promotion still promotes
// that, and Finalize refuses it once the promotion's dataset, zones or source asset change.
export function gateDocument(input: GateInput): Record<string, unknown> {
  const p = input.promotion;
  return {
    promotion_id: input.promotionId,
    dq_gate: {
      status: input.status,
      rule_pack: input.rulePack?.trim() || "core_integrity_pack",
      evidence_ids: (input.evidenceIds ?? "").split(",").map((s) => s.trim()).filter(Boolean),
      override_reason: orNull(input.overrideReason),
    },
    ...(p ? { promotion: { dataset_id: p.datasetId ?? null, from_zone: p.fromZone, to_zone: p.toZone, from_asset_id: p.fromAssetId ?? null } } : {}),
  };
}

export function gateProposal(input: GateInput, now: number, options: { requestPrefix?: string; sourceTool?: string; title?: string } = {}): Record<string, unknown> {
  const pass = input.status === "pass";
  const doc = gateDocument(input);
  return {
    requestId: `${options.requestPrefix ?? "catalog:dq_gate:"}${now}`,
    kind: "dq_gate",
    title: options.title ?? `DQ gate: ${input.promotionId}`,
    riskTier: pass ? "medium" : "high",
    priority: pass ? 70 : 88,
    owner: "catalog",
    sourceTool: options.sourceTool ?? "catalog.dq_gate",
    beforeJson: JSON.stringify({ promotion_id: input.promotionId, dq_gate: { status: "unknown" } }),
    proposedJson: JSON.stringify(doc),
    afterPreviewJson: JSON.stringify({ finalize_allowed: pass || !!orNull(input.overrideReason), evidence_linked: true }),
    criticReasonsJson: "[]",
    costPreviewJson: costOf(0, 0, 0, 2),
  };
}

export interface LineageEvent {
  column_name?: string;
  columnName?: string;
  edge_kind?: string;
  edgeKind?: string;
  transform_kind?: string | null;
  transformKind?: string | null;
  payload_json?: string | null;
  payloadJson?: string | null;
}

export const eventColumn = (e: LineageEvent) => e.column_name ?? e.columnName ?? "";
export const eventKind = (e: LineageEvent) => e.edge_kind ?? e.edgeKind ?? "";
export const eventTransform = (e: LineageEvent) => e.transform_kind ?? e.transformKind ?? null;
const eventPayload = (e: LineageEvent) => e.payload_json ?? e.payloadJson ?? "";

export function filterLineage(events: LineageEvent[], filter: string): LineageEvent[] {
  const f = filter.trim().toLowerCase();
  if (!f) return events;
  return events.filter((e) => [eventColumn(e), eventKind(e), eventPayload(e)].some((t) => t.toLowerCase().includes(f)));
}

export type MemoryFactInput = {
  input: { scope: string; key: string; valueText: string; decidedBy: string; evidenceJson: string };
};

export function lineageFact(datasetId: string, events: LineageEvent[], now: number): MemoryFactInput {
  const kinds = [...new Set(events.map(eventKind).filter(Boolean))].slice(0, 24);
  return {
    input: {
      scope: "lineage_graph_index",
      key: datasetId,
      valueText: `edge_count=${events.length}`,
      decidedBy: "catalog.lineage_graph_v1",
      evidenceJson: JSON.stringify({ datasetId, edgeCount: events.length, edgeKinds: kinds, indexedAt: new Date(now).toISOString() }),
    },
  };
}

export function validationFact(kind: "mapping" | "dq", key: string | null, summary: unknown, now: number): MemoryFactInput {
  return {
    input: {
      scope: kind === "mapping" ? "mapping_validation" : "dq_validation",
      key: key || (kind === "mapping" ? "mapping_draft" : "dq_draft"),
      valueText: "validated",
      decidedBy: kind === "mapping" ? "catalog.mapping_studio" : "catalog.dq_scorecard",
      evidenceJson: JSON.stringify({ validatedAt: new Date(now).toISOString(), summary }),
    },
  };
}

// The lake layout request: zones typed comma-separated, trimmed, empties dropped (none lets the
// back end use its default zones).
export function provisionInput(form: { baseUri: string; datasetPrefix: string; zones: string }, nowMs: number) {
  return {
    requestId: `catalog:lake_provision:${nowMs}`,
    baseUri: form.baseUri.trim(),
    datasetPrefix: form.datasetPrefix.trim(),
    zones: form.zones.split(",").map((z) => z.trim()).filter(Boolean),
  };
}
