// The quality-rule dialog: the checks, the SQL shown for each, the expectation written, and the
// dry-run policy form's rule for temp prefixes.
import { randomDigits } from "../../common/ids";

export type CheckKey = "not_null" | "unique" | "row_count_min" | "row_count_max" | "accepted_values" | "between" | "regex" | "freshness" | "sql";

export interface Check {
  key: CheckKey;
  label: string;
  help: string;
  needsValue: boolean;
  needsColumn: boolean;
  valueLabel: string;
}

const check = (key: CheckKey, label: string, help: string, needsValue: boolean, valueLabel = "Value", needsColumn = true): Check => ({ key, label, help, needsValue, needsColumn, valueLabel });

export const CHECKS: Check[] = [
  check("not_null", "Not null", "Fail if any row in the column is NULL.", false),
  check("unique", "Unique", "Fail if any value in the column repeats.", false),
  check("row_count_min", "At least N rows", "Fail if the result has fewer than N rows.", true, "Value", false),
  check("row_count_max", "At most N rows", "Fail if the result has more than N rows.", true, "Value", false),
  check("accepted_values", "In allowed set", "Comma-separated allowed values.", true, "value1, value2, …"),
  check("between", "Between min and max", "min,max as a comma-separated pair.", true, "min,max"),
  check("regex", "Matches regex", "Provide a regular expression.", true),
  check("freshness", "Recent enough (hours)", "Latest timestamp within N hours.", true),
  check("sql", "Custom SQL assertion", "Returns 0 rows = pass; ≥1 row = fail.", true, "SQL", false),
];

export const checkOf = (key: CheckKey) => CHECKS.find((c) => c.key === key)!;

const num = (v: string | undefined) => {
  const n = Number((v ?? "").trim());
  return (v ?? "").trim() !== "" && Number.isFinite(n) ? n : 0;
};
const quoted = (s: string) => `'${s.replace(/'/g, "''")}'`;
const parts = (v: string) => v.split(",").map((s) => s.trim());

export interface RuleInput {
  check: CheckKey;
  column: string;
  value: string;
}

// The SQL the dialog shows for the check; "{{data_sql}}" stands for the upstream output.
export function ruleSql({ check, column, value }: RuleInput): string {
  const col = column.trim() || "<column>";
  const from = "FROM ({{data_sql}})";
  switch (check) {
    case "not_null":
      return `SELECT COUNT(*) AS bad ${from} WHERE ${col} IS NULL`;
    case "unique":
      return `SELECT ${col}, COUNT(*) AS n ${from} GROUP BY ${col} HAVING COUNT(*) > 1`;
    case "row_count_min":
      return `SELECT COUNT(*) AS n ${from} HAVING n < ${num(value)}`;
    case "row_count_max":
      return `SELECT COUNT(*) AS n ${from} HAVING n > ${num(value)}`;
    case "accepted_values": {
      const values = parts(value).filter(Boolean);
      return `SELECT COUNT(*) AS bad ${from} WHERE ${col} NOT IN (${values.length ? values.map(quoted).join(", ") : "''"})`;
    }
    case "between": {
      const [min, max] = parts(value);
      return `SELECT COUNT(*) AS bad ${from} WHERE ${col} < ${num(min)} OR ${col} > ${num(max)}`;
    }
    case "regex":
      return `SELECT COUNT(*) AS bad ${from} WHERE ${col} !~ '${value.replace(/'/g, "''")}'`;
    case "freshness":
      return `SELECT MAX(${col}) AS latest ${from} HAVING latest < NOW() - INTERVAL '${num(value)} hours'`;
    case "sql":
      return value.trim() || "SELECT 1 WHERE FALSE";
  }
}

export function expectation({ check, column, value }: RuleInput, now: number): Record<string, unknown> {
  const col = column.trim();
  switch (check) {
    case "not_null":
    case "unique":
      return { id: `${check}_${col}`, expectation: check, column: col };
    case "row_count_min":
      return { id: check, expectation: check, min: num(value) };
    case "row_count_max":
      return { id: check, expectation: check, max: num(value) };
    case "accepted_values":
      return { id: `accepted_${col}`, expectation: check, column: col, values: parts(value).filter(Boolean) };
    case "between": {
      const [min, max] = parts(value);
      return { id: `between_${col}`, expectation: check, column: col, min: num(min), max: num(max) };
    }
    case "regex":
      return { id: `regex_${col}`, expectation: check, column: col, pattern: value };
    case "freshness":
      return { id: `freshness_${col}`, expectation: check, column: col, max_age_hours: num(value) };
    case "sql":
      return { id: `assert_${now}`, expectation: "sql", sql: value.trim() || "SELECT 1 WHERE FALSE" };
  }
}

export function ruleJson(input: RuleInput, scope: string, now: number): string {
  return JSON.stringify({ scope: scope.trim() || "global", expectations: [expectation(input, now)] }, null, 2);
}

export function defaultRuleName({ check, column }: RuleInput): string {
  const c = checkOf(check);
  return c.needsColumn && column.trim() ? `${c.label} on ${column.trim()}` : c.label;
}

export const ruleId = (random: () => number = Math.random) => `rule_${randomDigits(8, 16, random)}`;

// The form filled from a drafted rule.
export function formFromDraft(draftJson: string): { input: RuleInput; scope: string; name: string; severity: "block" | "warn" } | null {
  let d: Record<string, unknown>;
  try {
    d = JSON.parse(draftJson);
  } catch {
    return null;
  }
  if (!d || typeof d !== "object") return null;
  const e = (Array.isArray(d.expectations) ? d.expectations[0] : {}) as Record<string, unknown>;
  const key = CHECKS.some((c) => c.key === e?.expectation) ? (e.expectation as CheckKey) : "sql";
  const s = (v: unknown) => (v === undefined || v === null ? "" : String(v));
  const value =
    key === "row_count_min" ? s(e.min)
    : key === "row_count_max" ? s(e.max)
    : key === "between" ? `${s(e.min)},${s(e.max)}`
    : key === "accepted_values" ? (Array.isArray(e.values) ? e.values.map(s).join(", ") : "")
    : key === "regex" ? s(e.pattern)
    : key === "freshness" ? s(e.max_age_hours)
    : key === "sql" ? s(e.sql)
    : "";
  return { input: { check: key, column: s(e.column), value }, scope: s(d.scope) || "global", name: s(d.name_suggestion), severity: d.severity_default === "block" ? "block" : "warn" };
}

// Temp markers of dry runs go to a local folder only: a file:// URI or an absolute path.
export function tempPrefixError(prefix: string): string | null {
  const p = prefix.trim();
  if (!p || p.startsWith("file://") || p.startsWith("/")) return null;
  return "Temp prefix must be a file:// URI or an absolute path.";
}
