// The dashboard document (version 2): its widgets, look and metadata; loading any stored shape
// into it, the copy that is stored, and the ids widgets and runs carry.
import type { QueryResult } from "../charts/resultProfile";
import { fnv1a } from "../charts/timeValues";
import type { QuestionSpec } from "./questionSpec";
import { randomDigits } from "../common/ids";

export interface WidgetStory {
  whatItRepresents: string;
  axes: string;
  soWhat: string;
  caveats: string;
}

export interface Widget {
  id: string;
  sql: string;
  chartType: string;
  title: string;
  lineageId?: string;
  parentLineageId?: string;
  sourceTable?: string;
  sqlTemplateId?: string;
  siblingLinks?: string[];
  styleOverrides?: { chartPalette?: string; accentColor?: string };
  geo?: { mapName?: string; geoJson?: string };
  saved_sql_lab_id?: number;
  question_spec?: QuestionSpec;
  axisSpec?: { x: string; y: string[] };
  story?: WidgetStory;
  // Run state, never stored.
  queryResult?: QueryResult;
  loading?: boolean;
  error?: string;
}

export interface DashboardLook {
  themeMode: string;
  palette: string;
  adaptiveMode: string;
  layout: Record<string, unknown>;
}

export interface DashboardDoc {
  version: number;
  meta: { createdAt: string; name: string; description: string };
  ui: DashboardLook;
  widgets: Widget[];
}

export const DEFAULT_LOOK: DashboardLook = { themeMode: "light", palette: "dark", adaptiveMode: "off", layout: {} };

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown, fallback = "") => (typeof v === "string" ? v : fallback);

export function newWidgetId(now: number, random: () => number = Math.random): string {
  return `w_${now}_${randomDigits(6, 36, random)}`;
}

// A widget from whatever was stored: required fields filled, the title by position.
export function normalizeWidget(raw: unknown, index: number, now: number, random: () => number = Math.random): Widget {
  const w = isObject(raw) ? raw : {};
  const out: Widget = { ...(w as Partial<Widget>), id: text(w.id) || newWidgetId(now, random), sql: text(w.sql), chartType: text(w.chartType) || "bar", title: text(w.title) || `Chart ${index + 1}` };
  const saved = Number(w.saved_sql_lab_id);
  if (w.saved_sql_lab_id !== undefined && !(Number.isInteger(saved) && saved > 0)) delete out.saved_sql_lab_id;
  return out;
}

export function emptyDocument(look: DashboardLook, now: number, name = "", description = ""): DashboardDoc {
  return { version: 2, meta: { createdAt: new Date(now).toISOString(), name, description }, ui: { ...look, layout: { ...look.layout } }, widgets: [] };
}

// A stored configuration (text or value) as a version-2 document: a bare list becomes the widgets
// with the current look; an object with widgets keeps its version, name and description and lays
// its look over the current one; anything else is empty.
export function normalizeConfig(raw: unknown, look: DashboardLook, now: number, random: () => number = Math.random): DashboardDoc {
  let value = raw;
  if (typeof raw === "string") {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  const doc = emptyDocument(look, now);
  if (Array.isArray(value)) return { ...doc, widgets: value.map((w, i) => normalizeWidget(w, i, now, random)) };
  if (!isObject(value) || !Array.isArray(value.widgets)) return doc;
  const meta = isObject(value.meta) ? value.meta : {};
  const ui = isObject(value.ui) ? value.ui : {};
  const layout = isObject(ui.layout) ? ui.layout : {};
  return {
    version: typeof value.version === "number" ? value.version : 2,
    meta: { createdAt: text(meta.createdAt, doc.meta.createdAt), name: text(meta.name), description: text(meta.description) },
    ui: { ...doc.ui, ...(ui as Partial<DashboardLook>), layout: { ...doc.ui.layout, ...layout } },
    widgets: value.widgets.map((w, i) => normalizeWidget(w, i, now, random)),
  };
}

export function storedWidget(w: Widget): Widget {
  const { queryResult: _r, loading: _l, error: _e, ...kept } = w;
  return kept;
}

export function storedCopy(doc: DashboardDoc): DashboardDoc {
  return { ...doc, widgets: doc.widgets.map(storedWidget) };
}

// "{prefix}_{ms in base 36}_{hash of the text in base 36}".
export function lineageId(prefix: "dashboard_run" | "widget", identity: string, now: number): string {
  return `${prefix}_${now.toString(36)}_${fnv1a(identity).toString(36)}`;
}

export function runLineageId(run: number, now: number): string {
  return lineageId("dashboard_run", `run_${run}`, now);
}

export function widgetLineageId(run: number, w: Widget, now: number): string {
  return lineageId("widget", `${run}_${w.id}_${fnv1a(w.sql || w.error || w.id)}`, now);
}

// The widget cache key: the exact trimmed SQL, case kept, so a query that differs only in the
// case of a quoted name or a literal never reads another query's rows.
export function sqlHash(sql: string): string {
  return String(fnv1a(sql.trim()));
}

export function schemaSignature(schemaText: string | null): string {
  return schemaText === null ? "schema_unknown" : String(fnv1a(schemaText));
}
