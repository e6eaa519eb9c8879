// Resizable side panels: each side panel keeps a share of the container's width (in percent)
// within its own bounds, and the flexible panel between them never falls below its minimum.
// Shares are remembered per layout name.
import { readJson, writeJson } from "../prefs/storage";

export interface SidePanel {
  id: string;
  defaultShare: number;
  min: number;
  max?: number;
}

export interface PanelLayout {
  name: string;
  panels: SidePanel[];
  fillMin: number; // the flexible panel's minimum share
}

export type Shares = Record<string, number>;

export const layoutKey = (name: string) => `zolan_layout_${name}_v1`;

// The largest share `id` may take while the other open side panels keep theirs.
export function maxShare(layout: PanelLayout, shares: Shares, id: string, open: ReadonlySet<string>): number {
  const others = layout.panels.filter((p) => p.id !== id && open.has(p.id)).reduce((sum, p) => sum + shares[p.id], 0);
  const panel = layout.panels.find((p) => p.id === id)!;
  return Math.min(panel.max ?? 100, 100 - layout.fillMin - others);
}

// Sets one panel's share, kept within its bounds and the room the others leave.
export function resizePanel(layout: PanelLayout, shares: Shares, id: string, share: number, open: ReadonlySet<string>): Shares {
  const panel = layout.panels.find((p) => p.id === id);
  if (!panel || !Number.isFinite(share)) return shares;
  const next = Math.max(panel.min, Math.min(maxShare(layout, shares, id, open), share));
  return { ...shares, [id]: Math.round(next * 10) / 10 };
}

// Remembered shares, each checked against its bounds; anything unreadable falls back to defaults.
export function readShares(layout: PanelLayout): Shares {
  const stored = readJson<unknown>(layoutKey(layout.name), null);
  const shares: Shares = {};
  for (const p of layout.panels) {
    const value = stored && typeof stored === "object" ? (stored as Record<string, unknown>)[p.id] : undefined;
    const ok = typeof value === "number" && Number.isFinite(value) && value >= p.min && value <= (p.max ?? 100);
    shares[p.id] = ok ? value : p.defaultShare;
  }
  const total = layout.panels.reduce((sum, p) => sum + shares[p.id], 0);
  if (total > 100 - layout.fillMin) for (const p of layout.panels) shares[p.id] = p.defaultShare;
  return shares;
}

export function writeShares(layout: PanelLayout, shares: Shares): void {
  writeJson(layoutKey(layout.name), shares);
}
