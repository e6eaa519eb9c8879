// The schema side panel's reading of `get_schema_info`: tables with their columns, and the
// table-to-columns map the SQL editor completes from.
import type { SchemaTables } from "../editor/CodeEditor";

export interface SchemaColumnView {
  name: string;
  dataType: string;
  nullable: boolean;
}
export interface SchemaTableView {
  name: string;
  columns: SchemaColumnView[];
}
export interface SchemaView {
  tables: SchemaTableView[];
  engineKind: string | null;
}

export function readSchema(answer: unknown): SchemaView {
  let value = answer;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      value = null;
    }
  }
  const v = (value && typeof value === "object" ? value : {}) as { tables?: unknown; engine_kind?: unknown };
  const tables = Array.isArray(v.tables) ? v.tables : [];
  return {
    engineKind: typeof v.engine_kind === "string" ? v.engine_kind : null,
    tables: tables
      .filter((t): t is { name: string; columns?: unknown } => !!t && typeof (t as { name?: unknown }).name === "string")
      .map((t) => ({
        name: t.name,
        columns: (Array.isArray(t.columns) ? t.columns : []).map((c: unknown) => {
          const col = (c && typeof c === "object" ? c : { name: String(c) }) as { name?: unknown; data_type?: unknown; nullable?: unknown };
          return { name: String(col.name ?? ""), dataType: typeof col.data_type === "string" ? col.data_type : "", nullable: col.nullable !== false };
        }),
      })),
  };
}

export function completionTables(schema: SchemaView): SchemaTables {
  return Object.fromEntries(schema.tables.map((t) => [t.name, t.columns.map((c) => c.name)]));
}
