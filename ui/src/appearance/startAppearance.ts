// The colour mode and theme preset the window starts with, once the application preferences are
// in. The window's own stored appearance ("zolan_appearance_v1") is the user's last choice in
// this window and wins; the preferences `defaultThemeMode` and `uiThemePreset` stand in for
// what it does not hold (nothing stored, unreadable, or the field missing); the "auto-time"
// adaptive mode sets the colour mode over both.
import { adaptiveAppearance } from "./adaptive";
import type { Appearance } from "./appearanceState";
import { THEME_PRESETS } from "./themes";

export interface StartPreferences {
  defaultThemeMode: Appearance["mode"];
  uiThemePreset: string;
  adaptiveMode: string;
}

const isRow = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

// The change to apply to the appearance the window opened with (empty when nothing changes).
export function startAppearance(stored: unknown, prefs: StartPreferences, now: Date): Partial<Appearance> {
  const own = isRow(stored) ? stored : {};
  const change: Partial<Appearance> = {};
  const auto = adaptiveAppearance(prefs.adaptiveMode, now, "home", "").mode;
  if (auto) change.mode = auto;
  else if (own.mode !== "light" && own.mode !== "dark") change.mode = prefs.defaultThemeMode;
  if (typeof own.themePresetKey !== "string" && THEME_PRESETS.some((p) => p.key === prefs.uiThemePreset)) {
    change.themePresetKey = prefs.uiThemePreset;
  }
  return change;
}
