// The rule document ("dq_rule_v1") the rule editor builds and `upsert_dq_rule` stores.
import { randomDigits, slug } from "../common/ids";

export type ExpectationKind = "not_null" | "unique" | "accepted_values" | "between" | "regex" | "freshness" | "row_count_min" | "row_count_max" | "sql";

export interface Expectation {
  id: string;
  kind: ExpectationKind;
  column?: string;
  values?: string[];
  min?: number;
  max?: number;
  pattern?: string;
  max_age_hours?: number;
  sql?: string;
}

export interface RuleDocument {
  scope: string;
  expectations: Expectation[];
  severity_default: string;
  name_suggestion?: string;
}

export const EXPECTATION_KINDS: readonly { kind: ExpectationKind; label: string; help: string; fields: (keyof Expectation)[] }[] = [
  { kind: "not_null", label: "Not null", help: "Fail if any row in the column is NULL.", fields: ["column"] },
  { kind: "unique", label: "Unique", help: "Fail if any value in the column repeats.", fields: ["column"] },
  { kind: "accepted_values", label: "Accepted values", help: "Fail if values fall outside a whitelist.", fields: ["column", "values"] },
  { kind: "between", label: "Between", help: "Numeric range check for the column.", fields: ["column", "min", "max"] },
  { kind: "regex", label: "Regex", help: "Fail if values don't match the pattern.", fields: ["column", "pattern"] },
  { kind: "freshness", label: "Freshness", help: "Fail if the most recent timestamp is older than N hours.", fields: ["column", "max_age_hours"] },
  { kind: "row_count_min", label: "Row count ≥", help: "Minimum row count for the dataset/pipeline.", fields: ["min"] },
  { kind: "row_count_max", label: "Row count ≤", help: "Maximum row count for the dataset/pipeline.", fields: ["max"] },
  { kind: "sql", label: "Custom SQL", help: "Fails if the SQL returns one or more rows.", fields: ["sql"] },
];

export const kindInfo = (kind: string) => EXPECTATION_KINDS.find((k) => k.kind === kind);

const base36 = (n: number) => n.toString(36);

export function expectationId(now: number, random: () => number = Math.random): string {
  return `expect_${base36(now)}_${randomDigits(4, 36, random)}`;
}

export function newRuleDocument(scope: string | null, now: number, random?: () => number): RuleDocument {
  return { scope: scope || "global", expectations: [{ id: expectationId(now, random), kind: "not_null" }], severity_default: "warn" };
}

// A rule id that follows the name until edited by hand.
export function ruleIdFromName(name: string, now: number): string {
  const id = slug(name).slice(0, 48).replace(/_+$/, "");
  return id || `rule_${base36(now)}`;
}

// Changing an expectation's kind keeps only its id.
export function changeKind(e: Expectation, kind: ExpectationKind): Expectation {
  return { id: e.id, kind };
}

const NUMBER_FIELDS = new Set(["min", "max", "max_age_hours"]);

// A field typed by the user: numbers that are not numbers are dropped; accepted values are
// trimmed with empties dropped.
export function setField(e: Expectation, field: keyof Expectation, text: string): Expectation {
  const next = { ...e } as Record<string, unknown>;
  if (NUMBER_FIELDS.has(field)) {
    const n = text.trim() === "" ? NaN : Number(text);
    if (Number.isFinite(n)) next[field] = n;
    else delete next[field];
  } else if (field === "values") {
    next.values = text.split(",").map((v) => v.trim()).filter(Boolean);
  } else {
    next[field] = text;
  }
  return next as unknown as Expectation;
}

export function expectationLabel(e: Expectation): string {
  const label = kindInfo(e.kind)?.label ?? e.kind;
  return e.column ? `${label} (${e.column})` : label;
}

export function expectationSummary(doc: RuleDocument | null): string[] {
  const list = doc?.expectations ?? [];
  if (!list.length) return ["No expectations yet"];
  const shown = list.slice(0, 3).map(expectationLabel);
  return list.length > 3 ? [...shown, `+${list.length - 3} more`] : shown;
}

export function parseRuleDocument(text: string | null | undefined): RuleDocument | null {
  try {
    const v = JSON.parse(text ?? "") as Partial<RuleDocument>;
    if (!v || typeof v !== "object") return null;
    return { scope: typeof v.scope === "string" ? v.scope : "global", expectations: Array.isArray(v.expectations) ? v.expectations : [], severity_default: typeof v.severity_default === "string" ? v.severity_default : "warn", name_suggestion: v.name_suggestion };
  } catch {
    return null;
  }
}

export type SaveCheck = { ok: true; args: { ruleId: string; name: string; ruleJson: string; severity: string } } | { ok: false; message: string };

export function checkSave(input: { ruleId: string; name: string; doc: RuleDocument; severity: string }, now: number): SaveCheck {
  if (!input.name.trim()) return { ok: false, message: "Give the rule a name before saving." };
  if (!input.doc.expectations.length) return { ok: false, message: "Add at least one expectation." };
  const doc = { ...input.doc, scope: input.doc.scope.trim() || "global" };
  return { ok: true, args: { ruleId: input.ruleId.trim() || ruleIdFromName(input.name, now), name: input.name.trim(), ruleJson: JSON.stringify(doc), severity: input.severity } };
}

// The binding calls that move a rule from its stored contract to the chosen one.
export function bindingCalls(ruleId: string, stored: string | null, chosen: string | null): [string, Record<string, unknown>][] {
  if (stored === chosen) return [];
  const calls: [string, Record<string, unknown>][] = [];
  if (stored) calls.push(["semantic_contract_unbind_rule", { contractId: stored, ruleId }]);
  if (chosen) calls.push(["semantic_contract_bind_rule", { contractId: chosen, ruleId }]);
  return calls;
}
