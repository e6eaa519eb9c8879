// The dashboard on the canvas: its document, the running state and the lines its runs reported.
// Ask and SQL Lab add widgets here; the Dashboards screen draws and runs it.
import { DEFAULT_LOOK, emptyDocument, newWidgetId, type DashboardDoc, type DashboardLook, type Widget } from "./dashboardDoc";
import type { QueryResult } from "../charts/resultProfile";
import { Store } from "../common/store";
import { dashboardLook, type DashboardLook as AppliedLook } from "../appearance/styleProfiles";

export interface DashboardState {
  doc: DashboardDoc;
  // The saved dashboard this document was loaded from, when any.
  savedId: number | null;
  running: boolean;
  progress: { done: number; total: number } | null;
  lines: string[];
  cancelRequested: boolean;
  lastRun: { totalMs: number; firstWidgetMs: number | null; cacheHits: number } | null;
}

export class DashboardStore extends Store<DashboardState> {
  constructor(look: DashboardLook = DEFAULT_LOOK, now = Date.now()) {
    super({ doc: emptyDocument(look, now), savedId: null, running: false, progress: null, lines: [], cancelRequested: false, lastRun: null });
  }

  // A fresh canvas with the current look.
  reset(now = Date.now()) {
    this.load(emptyDocument(this.value.doc.ui, now));
  }

  setWidgets(widgets: Widget[]) {
    this.apply((s) => ({ ...s, doc: { ...s.doc, widgets } }));
  }

  load(doc: DashboardDoc, savedId: number | null = null) {
    this.apply((s) => ({ ...s, doc, savedId, lines: [], lastRun: null }));
  }

  say(line: string) {
    this.apply((s) => ({ ...s, lines: [...s.lines, line].slice(-50) }));
  }

  // A result already on screen becomes a widget with its rows, so nothing runs again.
  addResult(sql: string, chartType: string, result: QueryResult | null, title?: string, now = Date.now()): Widget {
    const position = this.value.doc.widgets.length + 1;
    const widget: Widget = { id: newWidgetId(now), sql, chartType, title: title?.trim() || `Chart ${position}`, queryResult: result ?? undefined };
    this.setWidgets([...this.value.doc.widgets, widget]);
    return widget;
  }

  updateWidget(id: string, change: (w: Widget) => Widget) {
    this.setWidgets(this.value.doc.widgets.map((w) => (w.id === id ? change(w) : w)));
  }

  removeWidget(id: string) {
    this.setWidgets(this.value.doc.widgets.filter((w) => w.id !== id));
  }

  // A look applied from the appearance menu, a style profile or the adaptive palette restyles the
  // canvas; where the widgets sit stays.
  applyLook(look: AppliedLook) {
    this.apply((s) => ({ ...s, doc: { ...s.doc, ui: { ...s.doc.ui, ...look, layout: { ...s.doc.ui.layout, ...look.layout } } } }));
  }
}

export const dashboardStore = new DashboardStore({ ...dashboardLook.value, layout: { ...dashboardLook.value.layout } });
dashboardLook.subscribe((look) => dashboardStore.applyLook(look));
