// The rule document ("dq_rule_v1") the rule editors build. `upsert_dq_rule` turns it into the
// rule store's own form (checks, or one SQL assertion), which is what rules are listed with.
import { randomDigits, slug } from "../common/ids";

export type ExpectationKind = "not_null" | "unique" | "accepted_values" | "between" | "regex" | "freshness" | "row_count_min" | "row_count_max" | "sql";

export interface Expectation {
  id: string;
  expectation: ExpectationKind;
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
  return { scope: scope || "global", expectations: [{ id: expectationId(now, random), expectation: "not_null" }], severity_default: "warn" };
}

// A rule id that follows the name until edited by hand.
export function ruleIdFromName(name: string, now: number): string {
  const id = slug(name).slice(0, 48).replace(/_+$/, "");
  return id || `rule_${base36(now)}`;
}

// Changing an expectation's kind keeps only its id.
export function changeKind(e: Expectation, kind: ExpectationKind): Expectation {
  return { id: e.id, expectation: kind };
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
  const label = kindInfo(e.expectation)?.label ?? e.expectation;
  return e.column ? `${label} (${e.column})` : label;
}

export function expectationSummary(doc: RuleDocument | null): string[] {
  const list = doc?.expectations ?? [];
  if (!list.length) return ["No expectations yet"];
  const shown = list.slice(0, 3).map(expectationLabel);
  return list.length > 3 ? [...shown, `+${list.length - 3} more`] : shown;
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

// One entry of a document's expectations; `kind` is how this editor once wrote the kind.
function readExpectation(v: unknown, i: number): Expectation | null {
  if (!isObject(v)) return null;
  const kind = typeof v.expectation === "string" ? v.expectation : typeof v.kind === "string" ? v.kind : "";
  const rest: Json = { ...v };
  delete rest.kind;
  return { ...rest, id: typeof v.id === "string" ? v.id : `expect_${i}`, expectation: kind.trim().toLowerCase() as ExpectationKind };
}

// A check of the rule store's form, as an expectation the editor shows.
function fromCheck(v: unknown, i: number): Expectation | null {
  if (!isObject(v)) return null;
  const e: Expectation = { id: typeof v.id === "string" ? v.id : `check_${i}`, expectation: String(v.expectation ?? "") as ExpectationKind };
  if (typeof v.column === "string") e.column = v.column;
  if (num(v.min_value) !== undefined) e.min = num(v.min_value);
  if (num(v.max_value) !== undefined) e.max = num(v.max_value);
  return e;
}

const present = <T,>(list: (T | null)[]) => list.filter((x): x is T => x !== null);

// A rule's text: the editors' document, or the stored form (a checks list, or one assertion,
// shown as a custom SQL expectation). Stored rules keep no scope, so theirs reads "global".
export function parseRuleDocument(text: string | null | undefined): RuleDocument | null {
  let v: unknown;
  try {
    v = JSON.parse(text ?? "");
  } catch {
    return null;
  }
  if (!isObject(v)) return null;
  const severity = typeof v.severity_default === "string" ? v.severity_default : "warn";
  const scope = typeof v.scope === "string" ? v.scope : "global";
  let expectations: Expectation[];
  if (v.mode === "sql_assertion" || typeof v.assertion_sql === "string") expectations = [{ id: "assertion", expectation: "sql", sql: String(v.assertion_sql ?? "") }];
  else if (Array.isArray(v.checks)) expectations = present(v.checks.map(fromCheck));
  else expectations = Array.isArray(v.expectations) ? present(v.expectations.map(readExpectation)) : [];
  return { scope, expectations, severity_default: severity, ...(typeof v.name_suggestion === "string" ? { name_suggestion: v.name_suggestion } : {}) };
}

export type SaveCheck = { ok: true; args: { ruleId: string; name: string; ruleJson: string; severity: string } } | { ok: false; message: string };

export function checkSave(input: { ruleId: string; name: string; doc: RuleDocument; severity: string }, now: number): SaveCheck {
  if (!input.name.trim()) return { ok: false, message: "Give the rule a name before saving." };
  if (!input.doc.expectations.length) return { ok: false, message: "Add at least one expectation." };
  // A typed bound that is not a number is dropped, and a row count without its bound never fails.
  const unbounded = input.doc.expectations.find((e) => (e.expectation === "row_count_min" && e.min === undefined) || (e.expectation === "row_count_max" && e.max === undefined));
  if (unbounded) return { ok: false, message: `${kindInfo(unbounded.expectation)?.label ?? unbounded.expectation} needs a number as its ${unbounded.expectation === "row_count_min" ? "minimum" : "maximum"}.` };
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
