// "Start from template…": one promote pipeline per catalog dataset, aimed at the next layer and,
// when a dataset there has a matching name, at that dataset.
import type { CatalogDataset } from "./stepKinds";

const NEXT_LAYER: Record<string, string> = { raw: "silver", bronze: "silver", silver: "gold", gold: "reporting", reporting: "downstream" };
const LAYER_WORDS = new Set(["raw", "bronze", "silver", "gold", "reporting", "stage", "staging", "src", "source"]);

export const nextLayer = (layer: string | undefined) => NEXT_LAYER[(layer ?? "").toLowerCase()] ?? "silver";

export function nameTokens(name: string): Set<string> {
  return new Set(name.toLowerCase().split(/[^a-z0-9]+/).filter((t) => t.length >= 3 && !LAYER_WORDS.has(t)));
}

export function nameOverlap(a: string, b: string): number {
  const x = nameTokens(a);
  const y = nameTokens(b);
  const smaller = Math.min(x.size, y.size);
  if (!smaller) return 0;
  let shared = 0;
  for (const t of x) if (y.has(t)) shared++;
  return shared / smaller;
}

export function matchTarget(d: CatalogDataset, all: CatalogDataset[]): CatalogDataset | null {
  const layer = nextLayer(d.layer);
  let best: CatalogDataset | null = null;
  let score = 0.5;
  for (const c of all) {
    if (c === d || (c.layer ?? "").toLowerCase() !== layer) continue;
    const s = nameOverlap(d.name ?? d.datasetId, c.name ?? c.datasetId);
    if (s >= score && (!best || s > score)) [best, score] = [c, s];
  }
  return best;
}

export interface Template {
  key: string;
  name: string;
  spec: string;
}

export function templateFor(d: CatalogDataset, all: CatalogDataset[]): Template {
  const name = d.name || d.datasetId;
  const layer = nextLayer(d.layer);
  const target = matchTarget(d, all);
  const description = target ? `Promote ${name} → ${target.name || target.datasetId} with a DQ gate.` : `Promote ${name} from ${d.layer ?? "raw"} to ${layer} with a DQ gate.`;
  // No output kind: a curated_table output must name its sink_uri, which a template cannot know.
  const publish: Record<string, unknown> = { id: "publish", kind: "sql", sql: "SELECT * FROM clean" };
  if (target) publish.dataset_id = target.datasetId;
  const spec = {
    version: 2,
    description,
    target_layer: layer,
    target_dataset_id: target?.datasetId ?? "",
    dag_limits: { max_depth: 32 },
    nodes: [
      { id: "src", kind: "source", dataset_id: d.datasetId },
      { id: "clean", kind: "sql", sql: "-- add filters here\nSELECT * FROM src" },
      { id: "dq_not_empty", kind: "dq", sql: "-- assertion: returns no rows when valid\nSELECT 1 WHERE (SELECT COUNT(*) FROM clean) = 0" },
      publish,
    ],
    edges: [
      { from: "src", to: "clean" },
      { from: "clean", to: "dq_not_empty" },
      { from: "dq_not_empty", to: "publish" },
    ],
    quarantine: { enabled: false, partition: "quarantine" },
    dry_run: { allow_writes: false },
    schedule: { cron: "0 6 * * *", timezone: "UTC", upstream_pipeline_ids: [] },
  };
  return { key: d.datasetId, name: description, spec: JSON.stringify(spec, null, 2) };
}

export const templatesFrom = (datasets: CatalogDataset[]) => datasets.slice(0, 8).map((d) => templateFor(d, datasets));
