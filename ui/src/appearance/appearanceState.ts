// The window's appearance as stored in "zolan_appearance_v1", and the shell density.
import { isPaletteId } from "./palettes";
import { findPreset, DEFAULT_PRESET_KEY, type ColorMode } from "./themes";
import { readJson, readText, STORAGE_KEYS, writeJson, writeText } from "../prefs/storage";

export interface Appearance {
  mode: ColorMode;
  themePresetKey: string;
  accentOverride: string | null;
  chartPaletteDefault: string | null;
}

export type Density = "compact" | "comfortable";

export function systemMode(): ColorMode {
  try {
    return window.matchMedia?.("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  } catch {
    return "light";
  }
}

export function defaultAppearance(mode: ColorMode = systemMode()): Appearance {
  return { mode, themePresetKey: DEFAULT_PRESET_KEY, accentOverride: null, chartPaletteDefault: null };
}

const HEX = /^#[0-9a-f]{6}$/i;

// Field by field, so that one bad value does not discard the others.
export function parseAppearance(raw: unknown, mode: ColorMode = systemMode()): Appearance {
  const base = defaultAppearance(mode);
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return base;
  const r = raw as Record<string, unknown>;
  return {
    mode: r.mode === "dark" || r.mode === "light" ? r.mode : base.mode,
    themePresetKey: typeof r.themePresetKey === "string" ? findPreset(r.themePresetKey).key : base.themePresetKey,
    accentOverride: typeof r.accentOverride === "string" && HEX.test(r.accentOverride) ? r.accentOverride : null,
    chartPaletteDefault: isPaletteId(r.chartPaletteDefault) ? r.chartPaletteDefault : null,
  };
}

// The stored value as it is (null when absent or unreadable).
export function readStoredAppearance(): unknown {
  return readJson<unknown>(STORAGE_KEYS.appearance, null);
}

export function loadAppearance(): Appearance {
  return parseAppearance(readStoredAppearance());
}

export function saveAppearance(appearance: Appearance): void {
  writeJson(STORAGE_KEYS.appearance, appearance);
}

export function loadDensity(): Density {
  return readText(STORAGE_KEYS.density) === "compact" ? "compact" : "comfortable";
}

export function saveDensity(density: Density): void {
  writeText(STORAGE_KEYS.density, density);
}

export const DENSITY_LABELS: Record<Density, string> = {
  compact: "Dense tables, tight paddings",
  comfortable: "Breathable spacing — the default",
};
