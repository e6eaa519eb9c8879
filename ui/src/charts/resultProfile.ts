// What a query result's columns hold: per column its role and counts, and the result's primary
// dimension, metric and time column.

export interface QueryResult {
  columns: string[];
  rows: unknown[][];
  row_count?: number;
}

export type ColumnRole = "timestamp" | "metric" | "dimension" | "unknown";

export interface ColumnProfile {
  name: string;
  role: ColumnRole;
  distinctCount: number;
  numericCount: number;
  nonNumericCount: number;
  nullCount: number;
}

export interface ResultProfile {
  columns: ColumnProfile[];
  rowCount: number;
  columnCount: number;
  primaryDimension: string | null;
  primaryMetric: string | null;
  timestampColumn: string | null;
  isTimeseries: boolean;
  metricCount: number;
}

const TIME_WORDS = new Set(["date", "time", "day", "week", "month", "year", "ts", "timestamp"]);
const DATE_TEXT = /\d{4}-\d{2}-\d{2}/;
const MAX_DIMENSION_VALUES = 50;

export function readsAsNumber(value: unknown): boolean {
  if (typeof value === "number") return Number.isFinite(value);
  if (typeof value === "bigint") return true;
  if (typeof value === "string" && value.trim() !== "") return Number.isFinite(Number(value));
  return false;
}

// Whole words of a name; underscores separate words too ("order_date").
function nameIsTime(name: string): boolean {
  return name.toLowerCase().split(/[^a-z0-9]+/).some((w) => TIME_WORDS.has(w));
}

function valueIsDate(value: unknown): boolean {
  return value instanceof Date || (typeof value === "string" && DATE_TEXT.test(value));
}

function profileColumn(name: string, values: unknown[], rowCount: number): ColumnProfile {
  let nullCount = 0;
  let numericCount = 0;
  const distinct = new Set<string>();
  let first: unknown = undefined;
  for (const v of values) {
    if (v === null || v === undefined) {
      nullCount++;
      continue;
    }
    if (first === undefined) first = v;
    distinct.add(String(v));
    if (readsAsNumber(v)) numericCount++;
  }
  const nonNumericCount = values.length - nullCount - numericCount;
  let role: ColumnRole = "unknown";
  if (nameIsTime(name) || valueIsDate(first)) role = "timestamp";
  else if (numericCount > 0 && nonNumericCount === 0) role = "metric";
  else if (distinct.size <= rowCount && distinct.size <= MAX_DIMENSION_VALUES) role = "dimension";
  return { name, role, distinctCount: distinct.size, numericCount, nonNumericCount, nullCount };
}

export function profileResult(result: QueryResult | null | undefined): ResultProfile | null {
  if (!result || !Array.isArray(result.columns) || !Array.isArray(result.rows)) return null;
  const rowCount = result.rows.length;
  const columns = result.columns.map((name, i) => profileColumn(name, result.rows.map((r) => (Array.isArray(r) ? r[i] : undefined)), rowCount));
  const timestampColumn = columns.find((c) => c.role === "timestamp")?.name ?? null;
  const metrics = columns.filter((c) => c.role === "metric");
  const primaryMetric = metrics[0]?.name ?? null;
  const primaryDimension =
    timestampColumn ??
    columns.find((c) => (c.role === "dimension" || c.role === "timestamp") && c.name !== primaryMetric)?.name ??
    columns[0]?.name ??
    null;
  return {
    columns,
    rowCount,
    columnCount: columns.length,
    primaryDimension,
    primaryMetric,
    timestampColumn,
    isTimeseries: timestampColumn !== null && primaryMetric !== null && rowCount >= 3,
    metricCount: metrics.length,
  };
}
