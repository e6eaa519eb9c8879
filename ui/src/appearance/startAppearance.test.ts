import { describe, expect, it } from "vitest";
import { startAppearance, type StartPreferences } from "./startAppearance";

const prefs = (p: Partial<StartPreferences> = {}): StartPreferences => ({ defaultThemeMode: "dark", uiThemePreset: "zolan2026", adaptiveMode: "off", ...p });
const at = (hour: number) => new Date(2026, 0, 15, hour, 0, 0);
const stored = { mode: "light", themePresetKey: "atlas", accentOverride: null, chartPaletteDefault: null };

describe("the appearance at start", () => {
  it.each([
    ["nothing stored: the preferred mode and preset", null, prefs({ uiThemePreset: "midnight" }), 12, { mode: "dark", themePresetKey: "midnight" }],
    ["the window's stored appearance wins over the preferences", stored, prefs({ uiThemePreset: "midnight" }), 12, {}],
    ["a stored value without a mode takes the preferred mode", { accentOverride: "#10B981" }, prefs({ defaultThemeMode: "light" }), 12, { mode: "light", themePresetKey: "zolan2026" }],
    ["a stored mode that is neither light nor dark does not count", { mode: "sepia", themePresetKey: "atlas" }, prefs(), 12, { mode: "dark" }],
    ["unreadable storage (read as a string) falls back to the preferences", "{oops", prefs({ defaultThemeMode: "light" }), 12, { mode: "light", themePresetKey: "zolan2026" }],
    ["an unknown preferred preset changes nothing", null, prefs({ uiThemePreset: "no-such" }), 12, { mode: "dark" }],
    ["auto-time at 19:00 is dark over a stored light mode", stored, prefs({ adaptiveMode: "auto-time", defaultThemeMode: "light" }), 19, { mode: "dark" }],
    ["auto-time at 07:00 is light over a preferred dark mode", null, prefs({ adaptiveMode: "auto-time" }), 7, { mode: "light", themePresetKey: "zolan2026" }],
    ["auto-app-mode sets no colour mode", stored, prefs({ adaptiveMode: "auto-app-mode" }), 12, {}],
  ])("%s", (_, raw, p, hour, expected) => {
    expect(startAppearance(raw, p, at(hour))).toEqual(expected);
  });
});
