// A recorded promotion's gate, as the back end records it: approving a "dq_gate" proposal writes a
// memory fact of scope "dq_gate_evidence" keyed by the promotion id, with the approved gate under
// `validated` and the promotion it was approved for under `promotion`. Finalize reads that fact;
// the form only shows what it says. A fact updated before the promotion was recorded belonged to an
// earlier holder of the id and opens nothing, nor does one approved for what the promotion promoted
// before a change of its dataset, zones or source asset.

export interface RecordedPromotion {
  promotionId: string;
  datasetId?: string;
  fromZone: string;
  toZone: string;
  fromAssetId?: string | null;
  toAssetId?: string | null;
  note?: string | null;
  createdAt?: string | null;
}

export interface MemoryFact {
  scope?: string;
  key?: string;
  evidenceJson?: string;
  updatedAt?: string;
}

export const GATE_FACT_SCOPE = "dq_gate_evidence";
// The most facts one read gives; a gate older than the newest this many is not seen.
export const GATE_FACTS_LIMIT = 500;

// The store's timestamp text ("YYYY-MM-DD HH:MM:SS", UTC) in milliseconds, or null.
function storeTime(text: string | null | undefined): number | null {
  if (!text) return null;
  const ms = Date.parse(`${text.trim().replace(" ", "T")}Z`);
  return Number.isNaN(ms) ? null : ms;
}

// The approved gate's status, and whether it carries the evidence Finalize needs (at least one id).
function approvedGate(evidenceJson: string | undefined): string {
  let validated: { status?: unknown; evidence_count?: unknown } | undefined;
  try {
    validated = (JSON.parse(evidenceJson ?? "") as { validated?: typeof validated } | null)?.validated;
  } catch {
    validated = undefined;
  }
  const status = typeof validated?.status === "string" ? validated.status : "unknown";
  const count = validated?.evidence_count;
  return typeof count === "number" && Number.isInteger(count) && count >= 1 ? status : `${status}, no evidence`;
}

// Whether the fact's evidence names a promotion other than this one; evidence approved before gates
// named their promotion names none, and is read by its time alone.
function approvedForAnother(promotion: RecordedPromotion, evidenceJson: string | undefined): boolean {
  let evidence: unknown;
  try {
    evidence = JSON.parse(evidenceJson ?? "");
  } catch {
    return false;
  }
  if (typeof evidence !== "object" || evidence === null || !("promotion" in evidence)) return false;
  const gated = (evidence as { promotion: unknown }).promotion as Record<string, unknown> | null;
  if (typeof gated !== "object" || gated === null) return true;
  return gated.dataset_id !== promotion.datasetId || gated.from_zone !== promotion.fromZone || gated.to_zone !== promotion.toZone || gated.from_asset_id !== (promotion.fromAssetId ?? null);
}

// What the facts read say of the promotion's gate; `facts` is the read's failure text when it failed.
export function gateText(promotion: RecordedPromotion, facts: MemoryFact[] | string): string {
  if (typeof facts === "string") return `gate unknown: ${facts}`;
  const fact = facts.find((f) => f.scope === GATE_FACT_SCOPE && f.key === promotion.promotionId);
  if (!fact) return facts.length >= GATE_FACTS_LIMIT ? `gate not among the ${GATE_FACTS_LIMIT} newest memory facts` : "no gate approved";
  const approved = storeTime(fact.updatedAt);
  const recorded = storeTime(promotion.createdAt);
  // As the back end compares them: a time that does not read is not earlier.
  if (approved !== null && recorded !== null && approved < recorded) return "gate approved before this promotion was recorded: propose it again";
  if (approvedForAnother(promotion, fact.evidenceJson)) return "gate approved for what this promotion promoted before its last change: propose it again";
  return `gate approved (${approvedGate(fact.evidenceJson)})`;
}
