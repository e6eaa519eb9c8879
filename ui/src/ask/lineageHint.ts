// The lineage hint appended to Ask's catalog grounding: the catalog records, per dataset, a
// memory fact of scope "lineage_graph_index" whose evidence holds the indexed edge count and
// kinds. The back end has no single-fact lookup, so the hint is found among the listed facts.

type Row = Record<string, unknown>;
export type Call = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export const LINEAGE_FACT_SCOPE = "lineage_graph_index";
const MAX_HINT_KINDS = 4;

const isRow = (v: unknown): v is Row => !!v && typeof v === "object" && !Array.isArray(v);

function parseObject(value: unknown): Row | null {
  if (isRow(value)) return value;
  if (typeof value !== "string") return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return isRow(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

// The hint for a stored fact (as the record or its JSON text), or null when the fact is missing,
// unreadable or has no edges.
export function lineageHintFromFact(fact: unknown): string | null {
  const row = parseObject(fact);
  if (!row) return null;
  const evidence = parseObject(row.evidenceJson ?? row.evidence_json);
  const edges = evidence?.edgeCount;
  if (typeof edges !== "number" || !Number.isFinite(edges) || edges <= 0) return null;
  const kinds = Array.isArray(evidence?.edgeKinds)
    ? [...new Set(evidence.edgeKinds.filter((k): k is string => typeof k === "string" && k.trim() !== ""))].slice(0, MAX_HINT_KINDS)
    : [];
  const count = `${edges} indexed edge${edges === 1 ? "" : "s"}`;
  return `Lineage graph hint: ${count}${kinds.length ? ` (kinds: ${kinds.join(", ")})` : ""}.`;
}

export const MEMORY_FACTS_LIMIT = 200;

// The guarded lookup: any failure means no hint.
export async function loadLineageHint(call: Call, datasetId: string | null): Promise<string | null> {
  if (!datasetId) return null;
  try {
    const facts = await call("list_workspace_memory_facts", { limit: MEMORY_FACTS_LIMIT });
    const list = Array.isArray(facts) ? facts : [];
    return lineageHintFromFact(list.find((f) => isRow(f) && f.scope === LINEAGE_FACT_SCOPE && f.key === datasetId) ?? null);
  } catch {
    return null;
  }
}
