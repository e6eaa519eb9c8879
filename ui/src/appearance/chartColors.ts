// Which colours a chart is drawn in. A dashboard widget takes its own palette or accent first,
// then the dashboard's look; Ask's result chart takes its own override ("track" follows the
// dashboard's palette), else the window's effective chart palette.
import { Store } from "../common/store";
import { readText, removeText, STORAGE_KEYS, writeText } from "../prefs/storage";
import { CHART_PALETTES, effectiveChartPalette, isPaletteId } from "./palettes";
import type { ColorMode } from "./themes";

export const TRACK_DASHBOARD = "track";

export interface WidgetStyle {
  chartPalette?: string;
  accentColor?: string;
}

function paletteColors(id: string | null | undefined): readonly string[] | undefined {
  return isPaletteId(id) ? CHART_PALETTES[id] : undefined;
}

// The accent leads the widget's palette, or the dashboard's when the widget names none.
export function widgetChartColors(style: WidgetStyle | undefined, dashboardPalette: string): readonly string[] | undefined {
  const palette = paletteColors(style?.chartPalette) ?? paletteColors(dashboardPalette);
  const accent = style?.accentColor;
  return accent ? [accent, ...(palette ?? [])] : palette;
}

export function askChartPalette(override: string | null, dashboardPalette: string, chartPaletteDefault: string | null, mode: ColorMode): string {
  if (isPaletteId(override)) return override;
  const effective = effectiveChartPalette(chartPaletteDefault, mode);
  if (override === TRACK_DASHBOARD) return isPaletteId(dashboardPalette) ? dashboardPalette : effective;
  return effective;
}

// A palette id or "track"; anything else reads as no override.
function readOverride(): string | null {
  const stored = readText(STORAGE_KEYS.askChartPaletteOverride);
  return stored === TRACK_DASHBOARD || isPaletteId(stored) ? stored : null;
}

class AskPaletteOverride extends Store<string | null> {
  set(value: string | null) {
    if (value) writeText(STORAGE_KEYS.askChartPaletteOverride, value);
    else removeText(STORAGE_KEYS.askChartPaletteOverride);
    this.apply(() => value);
  }
}

export const askPaletteOverride = new AskPaletteOverride(readOverride());
