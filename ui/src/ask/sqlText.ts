// SQL text helpers for generated queries: the engine dialect rewrite and the fallback query.

export type AnalysisMode = "auto" | "basic_sql" | "advanced_sql" | "ml_analytics";

const DIALECT_WORDS: Record<string, string> = { float64: "DOUBLE", int64: "BIGINT", bool: "BOOLEAN", string: "VARCHAR" };

// Literals, quoted names and comments are copied untouched; only the words between them change.
const SKIPPED = /'(?:[^']|'')*'?|"(?:[^"]|"")*"?|`[^`]*`?|--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)/g;
const TYPE_WORD = /\b(FLOAT64|INT64|BOOL|STRING)\b/gi;

// BigQuery type names become the standard ones on every other engine.
export function adjustDialect(sql: string, engineKind: string | null | undefined): string {
  if ((engineKind ?? "").toLowerCase() === "bigquery") return sql;
  const rewrite = (text: string) => text.replace(TYPE_WORD, (w) => DIALECT_WORDS[w.toLowerCase()]);
  let out = "";
  let last = 0;
  for (const m of sql.matchAll(SKIPPED)) {
    out += rewrite(sql.slice(last, m.index)) + m[0];
    last = m.index! + m[0].length;
  }
  return out + rewrite(sql.slice(last));
}

export function quoteIdentifier(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

// BigQuery quotes names with back-ticks; every other engine with double quotes.
export function quoteIdentifierFor(name: string, engineKind: string | null | undefined): string {
  if ((engineKind ?? "").toLowerCase() === "bigquery") return `\`${name.replace(/\\/g, "\\\\").replace(/`/g, "\\`")}\``;
  return quoteIdentifier(name);
}

// The deterministic query used when the model gave no SQL for an analytical question.
export function fallbackQuery(table: string, mode: AnalysisMode): string {
  const t = quoteIdentifier(table);
  if (mode === "advanced_sql" || mode === "ml_analytics") return `WITH base AS (SELECT * FROM ${t} LIMIT 500) SELECT * FROM base LIMIT 200`;
  return `SELECT * FROM ${t} LIMIT 200`;
}
