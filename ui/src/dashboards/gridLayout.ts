// Where each widget sits on the twelve-column grid: the stored place when there is one, else in
// order, as many a row as the dashboard look's `columns` (two by default).
import { boundedNumber } from "../appearance/styleProfiles";

export interface GridItem {
  i: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export const GRID_COLUMNS = 12;
const DEFAULT_W = 6;
const DEFAULT_H = 9;

function storedItems(layout: Record<string, unknown>): Map<string, GridItem> {
  const items = Array.isArray(layout.items) ? layout.items : [];
  const out = new Map<string, GridItem>();
  for (const raw of items) {
    const it = raw as Partial<GridItem>;
    if (typeof it?.i === "string" && [it.x, it.y, it.w, it.h].every((n) => typeof n === "number" && Number.isFinite(n) && n >= 0)) out.set(it.i, it as GridItem);
  }
  return out;
}

const perRow = (layout: Record<string, unknown>) => Math.round(boundedNumber(layout.columns, GRID_COLUMNS / DEFAULT_W, 1, GRID_COLUMNS));

export function gridItems(widgetIds: string[], layout: Record<string, unknown>): GridItem[] {
  const stored = storedItems(layout);
  const across = perRow(layout);
  const w = Math.floor(GRID_COLUMNS / across);
  return widgetIds.map((i, n) => stored.get(i) ?? { i, x: (n % across) * w, y: Math.floor(n / across) * DEFAULT_H, w, h: DEFAULT_H });
}
