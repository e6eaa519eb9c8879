// The Profile screen's rules: when to profile, the key tables, column roles, the table list and
// the number formats.

export const PROFILE_OPTIONS = { max_tables: 24, max_columns_per_table: 48, sample_rows: 1000 };
export const PINNED_PREFERENCE = "nl_pipeline_pinned_tables";

export interface ProfiledColumn {
  name: string;
  data_type: string;
  nullable: boolean;
  null_rate?: number;
  distinct_estimate?: number;
  numeric_summary?: { min?: number; max?: number; mean?: number };
  top_values?: { value: unknown; count_estimate: number }[];
  role_hints?: string[];
  annotations?: Record<string, string>;
}

export interface ProfiledTable {
  name: string;
  row_count_estimate?: number;
  columns: ProfiledColumn[];
}

// Only a schema that names tables is worth a profiling call.
export function shouldProfile(schemaText: string): boolean {
  return schemaText.trim() !== "{}" && /\btables\b/.test(schemaText);
}

// The preference holds {tables: [...]}; a bare list is read too, anything else is no pins.
export function readPinned(payload: unknown): Set<string> {
  let value = payload;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return new Set();
    }
  }
  const list = Array.isArray(value) ? value : (value as { tables?: unknown } | null)?.tables;
  return new Set(Array.isArray(list) ? list.filter((t): t is string => typeof t === "string") : []);
}

export type ColumnRole = "timestamp" | "id" | "metric" | "dimension" | "text";

const NUMERIC_TYPES = ["int", "float", "double", "decimal", "numeric", "bigint", "real"];

export function columnRole(c: Pick<ProfiledColumn, "data_type" | "role_hints">): ColumnRole {
  const hints = (c.role_hints ?? []).map((h) => h.toLowerCase());
  const type = (c.data_type ?? "").toLowerCase();
  if (hints.includes("timestamp") || type.includes("time") || type.includes("date")) return "timestamp";
  if (hints.includes("id") || hints.includes("key")) return "id";
  if (hints.includes("metric") || NUMERIC_TYPES.some((t) => type.includes(t))) return "metric";
  if (hints.includes("dimension") || hints.includes("category")) return "dimension";
  return "text";
}

// Profile and schema names together, sorted, filtered; key tables first.
export function tableList(profiled: string[], schema: string[], filter: string, pinned: Set<string>): { pinned: string[]; rest: string[] } {
  const byLower = new Map<string, string>();
  [...profiled, ...schema].forEach((n) => byLower.has(n.toLowerCase()) || byLower.set(n.toLowerCase(), n));
  const needle = filter.trim().toLowerCase();
  const names = [...byLower.values()].sort((a, b) => a.localeCompare(b)).filter((n) => n.toLowerCase().includes(needle));
  const isPinned = (n: string) => [...pinned].some((p) => p.toLowerCase() === n.toLowerCase());
  return { pinned: names.filter(isPinned), rest: names.filter((n) => !isPinned(n)) };
}

export type NumberPlace = "inspector" | "card";

export function formatNumber(value: number | null | undefined, place: NumberPlace): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  const wide = place === "inspector";
  const abs = Math.abs(value);
  if (abs >= 1e9) return `${(value / 1e9).toFixed(wide ? 2 : 1)}B`;
  if (abs >= 1e6) return `${(value / 1e6).toFixed(wide ? 2 : 1)}M`;
  if (abs >= 1e3) return `${(value / 1e3).toFixed(1)}k`;
  if (Number.isInteger(value)) return String(value);
  if (abs < 0.01) return value.toExponential(wide ? 3 : 2);
  return value.toFixed(wide ? 3 : 2);
}

// Where the mean sits on a min–max bar, 0 to 100; the middle when it cannot be worked out.
export function meanPosition(summary: ProfiledColumn["numeric_summary"]): number {
  const { min, max, mean } = summary ?? {};
  if (min === undefined || max === undefined || mean === undefined || max === min) return 50;
  return Math.min(100, Math.max(0, ((mean - min) / (max - min)) * 100));
}
