// Guarded browser storage: an unavailable, full or unreadable storage never breaks the page;
// reads fall back to their default and failed writes are dropped.

function area(kind: "local" | "session"): Storage | undefined {
  try {
    return kind === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return undefined;
  }
}

export function readText(key: string, kind: "local" | "session" = "local"): string | null {
  try {
    return area(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string, kind: "local" | "session" = "local"): void {
  try {
    area(kind)?.setItem(key, value);
  } catch {
    // A full or blocked storage only loses the remembered value.
  }
}

export function removeText(key: string, kind: "local" | "session" = "local"): void {
  try {
    area(kind)?.removeItem(key);
  } catch {
    // A blocked storage has nothing to remove.
  }
}

export function readJson<T>(key: string, fallback: T, kind: "local" | "session" = "local"): T {
  const text = readText(key, kind);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown, kind: "local" | "session" = "local"): void {
  writeText(key, JSON.stringify(value), kind);
}

export const STORAGE_KEYS = {
  appearance: "zolan_appearance_v1",
  density: "zolan_shell_density_v1",
  firstRun: "zolan_first_run",
  showSqlTrace: "zolan_show_sql_trace",
  perfTrace: "zolan_perf_trace",
  catalogRecent: "zolan_catalog_recent",
  catalogFavorites: "zolan_catalog_favorites",
  catalogFocusTab: "zolan_catalog_focus_tab",
  computeTarget: "zolan_compute_target",
  askChartPaletteOverride: "zolan_ask_chart_palette_override",
} as const;

// Session storage: the dashboard a drill to Monitor came from; Monitor reads it once.
export const DRILL_CONTEXT_KEY = "zolan_drill_context";

// Session storage: the scroll position of a feature canvas, restored on return.
export const canvasScrollKey = (canvasId: string) => `zolan_canvas_scroll_${canvasId}`;
