// A structured question (pick a table, columns and measures) compiled to SQL for the engine.
// Names are quoted and aggregates come from a fixed list, so nothing in the spec becomes SQL text
// of its own.
import { quoteIdentifierFor } from "../ask/sqlText";

export type Aggregate = "count" | "count_distinct" | "sum" | "avg" | "min" | "max";

export interface Measure {
  agg: Aggregate;
  column?: string;
  alias?: string;
}

export interface QuestionSpec {
  mode: "browse" | "summarize";
  table: string;
  columns?: string[];
  measures?: Measure[];
  limit?: number;
}

export const MAX_QUESTION_LIMIT = 50_000;
const AGGREGATES: Record<Aggregate, (arg: string) => string> = {
  count: (a) => `COUNT(${a})`,
  count_distinct: (a) => `COUNT(DISTINCT ${a})`,
  sum: (a) => `SUM(${a})`,
  avg: (a) => `AVG(${a})`,
  min: (a) => `MIN(${a})`,
  max: (a) => `MAX(${a})`,
};

export function clampLimit(limit: unknown, fallback = 1000): number {
  const n = Math.floor(Number(limit));
  if (!Number.isFinite(n)) return fallback;
  return Math.min(MAX_QUESTION_LIMIT, Math.max(1, n));
}

export function compileQuestion(spec: QuestionSpec, engineKind: string | null | undefined): string {
  const q = (name: string) => quoteIdentifierFor(name, engineKind);
  if (!spec || !spec.table) throw new Error("Structured question has no table");
  const table = q(spec.table);
  const columns = (spec.columns ?? []).filter((c) => typeof c === "string" && c.length > 0);
  const limit = clampLimit(spec.limit);
  if (spec.mode !== "summarize") {
    return `SELECT ${columns.length ? columns.map(q).join(", ") : "*"} FROM ${table} LIMIT ${limit}`;
  }
  const measures = spec.measures?.length ? spec.measures : [{ agg: "count" as Aggregate, alias: "row_count" }];
  const numbered = columns.length + measures.length > 1;
  const outputs = measures.map((m, i) => {
    const make = AGGREGATES[m.agg];
    if (!make) throw new Error(`Unknown aggregate: ${String(m.agg)}`);
    const arg = m.column ? q(m.column) : "*";
    const base = m.alias || `${m.agg}_${m.column ?? "rows"}`;
    return { expr: m.column ? make(arg) : "COUNT(*)", alias: numbered ? `${base}_${i + 1}` : base };
  });
  const select = [...columns.map(q), ...outputs.map((o) => `${o.expr} AS ${q(o.alias)}`)].join(", ");
  const group = columns.length ? ` GROUP BY ${columns.map(q).join(", ")}` : "";
  const nulls = (engineKind ?? "").toLowerCase() === "bigquery" ? "" : " NULLS LAST";
  return `SELECT ${select} FROM ${table}${group} ORDER BY ${q(outputs[0].alias)} DESC${nulls} LIMIT ${limit}`;
}
