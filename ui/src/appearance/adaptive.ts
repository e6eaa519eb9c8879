// Automatic colour mode and dashboard palette.
import type { ColorMode } from "./themes";

export type AdaptiveMode = "off" | "auto-time" | "auto-app-mode";

export interface AdaptiveResult {
  mode?: ColorMode;
  palette?: string;
}

// "auto-time": dark with the "dark" palette from 19:00 to 06:59 local time, else light with
// "pastel". "auto-app-mode": "vibrant" on dashboards, "dark" on the governance view, else the
// default palette. "off" changes nothing.
export function adaptiveAppearance(adaptive: string, now: Date, appMode: string, defaultPalette: string): AdaptiveResult {
  if (adaptive === "auto-time") {
    const hour = now.getHours();
    return hour >= 19 || hour < 7 ? { mode: "dark", palette: "dark" } : { mode: "light", palette: "pastel" };
  }
  if (adaptive === "auto-app-mode") {
    if (appMode === "dashboard" || appMode === "dashboards") return { palette: "vibrant" };
    if (appMode === "govern" || appMode === "saved") return { palette: "dark" };
    return { palette: defaultPalette };
  }
  return {};
}
