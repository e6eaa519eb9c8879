// Ask's result chart palette: its override (kept in local storage), "track" for the dashboard's
// palette, else the window's effective chart palette.
import { useMemo, useSyncExternalStore } from "react";
import { useStore } from "../common/useStore";
import { dashboardStore } from "../dashboards/dashboardStore";
import { useAppearance } from "./AppearanceContext";
import { askChartPalette, askPaletteOverride, TRACK_DASHBOARD } from "./chartColors";
import { CHART_PALETTES } from "./palettes";

// The colours, and whether the window is dark (the chart's text follows the colour mode).
export function useAskChartLook(): { colors: readonly string[]; dark: boolean } {
  const { appearance } = useAppearance();
  const override = useStore(askPaletteOverride);
  // Only the palette: the dashboard's runs do not redraw Ask.
  const dashboardPalette = useSyncExternalStore((changed) => dashboardStore.subscribe(changed), () => dashboardStore.value.doc.ui.palette);
  const id = askChartPalette(override, dashboardPalette, appearance.chartPaletteDefault, appearance.mode);
  // One list per palette: a new list would make the chart draw itself again.
  return useMemo(() => ({ colors: CHART_PALETTES[id], dark: appearance.mode === "dark" }), [id, appearance.mode]);
}

export function AskPaletteSelect() {
  const override = useStore(askPaletteOverride);
  return (
    <select aria-label="Ask chart palette" value={override ?? ""} onChange={(e) => askPaletteOverride.set(e.target.value || null)}>
      <option value="">Window palette</option>
      <option value={TRACK_DASHBOARD}>Track dashboard</option>
      {Object.keys(CHART_PALETTES).map((id) => <option key={id} value={id}>{id}</option>)}
    </select>
  );
}
