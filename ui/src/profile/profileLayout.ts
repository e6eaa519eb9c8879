// The Profile screen's counts, column filter and three-pane layout rules.
import type { PanelLayout, Shares } from "../common/panelShares";
import { columnRole, type ColumnRole, type ProfiledColumn } from "./profileRules";

export interface ProfileTiles {
  columns: number;
  metrics: number;
  time: number;
  ids: number;
  withNulls: number;
}

export function profileTiles(columns: ProfiledColumn[]): ProfileTiles {
  const count = (role: ColumnRole) => columns.filter((c) => columnRole(c) === role).length;
  return { columns: columns.length, metrics: count("metric"), time: count("timestamp"), ids: count("id"), withNulls: columns.filter(hasNulls).length };
}

export const hasNulls = (c: ProfiledColumn) => (c.null_rate ?? 0) > 0;

export function visibleColumns(columns: ProfiledColumn[], tab: ColumnRole | "all", nullsOnly: boolean): ProfiledColumn[] {
  return columns.filter((c) => (tab === "all" || columnRole(c) === tab) && (!nullsOnly || hasNulls(c)));
}

// Panels: the navigator starts open and the inspector closed; a narrow window closes them.
export const LAYOUT_ID = "profile";

// Navigator 268 px and inspector 340 px of a 1400 px window; the board keeps at least 30 %.
export const PROFILE_LAYOUT: PanelLayout = {
  name: `nci_${LAYOUT_ID}`,
  panels: [{ id: "nav", defaultShare: 19, min: 10 }, { id: "inspector", defaultShare: 24, min: 10 }],
  fillMin: 30,
};

export function profileColumns(shares: Shares, navOpen: boolean, inspectorOpen: boolean): string {
  const side = (open: boolean, share: number) => (open ? `${share}%` : "auto");
  return `${side(navOpen, shares.nav)} minmax(30%, 1fr) ${side(inspectorOpen, shares.inspector)}`;
}
export const panelKey = (panel: "nav" | "inspector") => `zolan_nci_${LAYOUT_ID}_${panel}_open_v1`;

export function panelOpen(panel: "nav" | "inspector", stored: string | null, windowWidth: number): boolean {
  if (panel === "nav" && windowWidth <= 1100) return false;
  if (panel === "inspector" && windowWidth <= 1400) return false;
  if (stored === "1") return true;
  if (stored === "0") return false;
  return panel === "nav";
}

// "[" and "]" toggle the panels: without modifier keys and not while typing.
export function panelForKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">, target: EventTarget | null): "nav" | "inspector" | null {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  const el = target as HTMLElement | null;
  if (el && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName))) return null;
  return e.key === "[" ? "nav" : e.key === "]" ? "inspector" : null;
}

export function askPrefix(table: string | null, column: string | null): string {
  if (!table) return "";
  return column ? `[${table} · ${column}] ` : `[${table}] `;
}
