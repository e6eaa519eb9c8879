import { afterEach, describe, expect, it, vi } from "vitest";
import { adaptiveAppearance } from "./adaptive";
import { loadAppearance, loadDensity, parseAppearance, saveAppearance } from "./appearanceState";
import { CHART_PALETTES, effectiveChartPalette, paletteKind } from "./palettes";
import { THEME_PRESETS, TOKEN_NAMES, resolveTokens, withAlpha } from "./themes";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("theme tokens", () => {
  it("every preset defines all tokens in both modes", () => {
    expect(THEME_PRESETS).toHaveLength(10);
    for (const preset of THEME_PRESETS)
      for (const mode of ["light", "dark"] as const) expect(Object.keys(preset[mode]!).sort()).toEqual([...TOKEN_NAMES].sort());
  });

  it("gives the default preset's scales and falls back to it for an unknown key", () => {
    expect(resolveTokens("zolan2026", "light")).toMatchObject({ primary: "#2563eb", secondary: "#0f766e", backgroundDefault: "#f7f9fc", backgroundPaper: "#ffffff", shellBg: "#f4f6fb", textMuted: "#475569" });
    expect(resolveTokens("zolan2026", "dark")).toMatchObject({ primary: "#60a5fa", secondary: "#14b8a6", backgroundDefault: "#0b1220", backgroundPaper: "#0f172a", shellBg: "#0a1020", textMuted: "#94a3b8" });
    expect(resolveTokens("no-such-preset", "dark")).toEqual(resolveTokens("zolan2026", "dark"));
  });

  it("an accent replaces primary, with soft and ring strengths by mode", () => {
    expect(resolveTokens("atlas", "dark", "#10B981")).toMatchObject({ primary: "#10B981", accentSoft: "rgba(16, 185, 129, 0.16)", accentRing: "rgba(16, 185, 129, 0.55)" });
    expect(resolveTokens("atlas", "light", "#10B981")).toMatchObject({ accentSoft: "rgba(16, 185, 129, 0.1)", accentRing: "rgba(16, 185, 129, 0.4)" });
    expect(withAlpha("not a colour", 0.5)).toBe("not a colour");
  });
});

describe("chart palettes", () => {
  it.each([
    [null, "dark", "aurora"], [null, "light", "prism"], ["ocean", "dark", "ocean"], ["removed_palette", "light", "prism"], ["toString", "dark", "aurora"],
  ] as const)("stored %s in %s mode gives %s", (stored, mode, id) => expect(effectiveChartPalette(stored, mode)).toBe(id));

  it("holds 34 palettes and tells ramps apart", () => {
    expect(Object.keys(CHART_PALETTES)).toHaveLength(34);
    expect([paletteKind("seq_mako"), paletteKind("div_rdbu"), paletteKind("aurora")]).toEqual(["sequential", "diverging", "categorical"]);
  });
});

describe("adaptive mode", () => {
  const at = (h: number, m = 0) => new Date(2025, 5, 1, h, m);
  it.each([
    ["auto-time", at(19), "home", { mode: "dark", palette: "dark" }],
    ["auto-time", at(6, 59), "home", { mode: "dark", palette: "dark" }],
    ["auto-time", at(7), "home", { mode: "light", palette: "pastel" }],
    ["auto-time", at(18, 59), "home", { mode: "light", palette: "pastel" }],
    ["auto-app-mode", at(12), "dashboard", { palette: "vibrant" }],
    ["auto-app-mode", at(12), "saved", { palette: "dark" }],
    ["auto-app-mode", at(12), "query", { palette: "ocean" }],
    ["off", at(22), "dashboard", {}],
  ])("%s at %s on %s", (adaptive, now, mode, result) => expect(adaptiveAppearance(adaptive, now, mode, "ocean")).toEqual(result));
});

describe("stored appearance", () => {
  it.each([
    ["{not json", "light"],
    ["[1,2]", "dark"],
    ["null", "light"],
  ])("an unreadable value %s gives the defaults", (text, mode) => {
    localStorage.setItem("zolan_appearance_v1", text);
    vi.spyOn(window, "matchMedia").mockReturnValue({ matches: mode === "dark" } as MediaQueryList);
    expect(loadAppearance()).toEqual({ mode, themePresetKey: "zolan2026", accentOverride: null, chartPaletteDefault: null });
  });

  it("keeps the good fields of a partly bad value", () => {
    expect(parseAppearance({ mode: "dark", themePresetKey: "gone", accentOverride: "red", chartPaletteDefault: "seq_mako" }, "light"))
      .toEqual({ mode: "dark", themePresetKey: "zolan2026", accentOverride: null, chartPaletteDefault: "seq_mako" });
  });

  it("round-trips and survives a storage that throws", () => {
    const look = { mode: "dark" as const, themePresetKey: "dracula", accentOverride: "#F43F5E", chartPaletteDefault: "vibrant" };
    saveAppearance(look);
    expect(loadAppearance()).toEqual(look);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => { throw new Error("SecurityError"); });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => { throw new Error("QuotaExceededError"); });
    expect(() => saveAppearance(look)).not.toThrow();
    expect(loadAppearance().themePresetKey).toBe("zolan2026");
    expect(loadDensity()).toBe("comfortable");
  });
});
