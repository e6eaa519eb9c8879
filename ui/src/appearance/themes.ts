// Theme presets, accents, chart palettes and the appearance resolution rules.

export type ColorMode = "light" | "dark";

export const TOKEN_NAMES = [
  "primary", "secondary", "backgroundDefault", "backgroundPaper", "shellBg", "panelBg", "paneBg", "border",
  "softBorder", "hover", "subtleShadow", "accentSoft", "accentRing", "success", "warning", "danger",
  "surfaceMuted", "textMuted",
] as const;
export type TokenName = (typeof TOKEN_NAMES)[number];
export type ThemeTokens = Record<TokenName, string>;

export interface ThemePreset {
  key: string;
  label: string;
  description: string;
  light?: ThemeTokens;
  dark?: ThemeTokens;
}

// "#rrggbb" at an opacity, as rgba().
export function withAlpha(hex: string, alpha: number): string {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return hex;
  const n = Number.parseInt(m[1], 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

interface ScaleBase {
  primary: string;
  secondary: string;
  backgroundDefault: string;
  backgroundPaper: string;
  shellBg: string;
  textMuted: string;
  border: string;
}

// The presets share their structure; each one names its base colours and the rest follows.
function scale(mode: ColorMode, base: ScaleBase): ThemeTokens {
  const dark = mode === "dark";
  return {
    ...base,
    panelBg: base.backgroundPaper,
    paneBg: base.backgroundDefault,
    softBorder: withAlpha(base.border, dark ? 0.6 : 0.7),
    hover: withAlpha(base.primary, dark ? 0.12 : 0.07),
    subtleShadow: dark ? "0 1px 2px rgba(0, 0, 0, 0.5)" : "0 1px 2px rgba(15, 23, 42, 0.08)",
    accentSoft: withAlpha(base.primary, dark ? 0.16 : 0.1),
    accentRing: withAlpha(base.primary, dark ? 0.55 : 0.4),
    success: dark ? "#34d399" : "#047857",
    warning: dark ? "#fbbf24" : "#d97706",
    danger: dark ? "#f87171" : "#dc2626",
    surfaceMuted: dark ? withAlpha("#ffffff", 0.04) : withAlpha("#0f172a", 0.03),
  };
}

function preset(key: string, label: string, description: string, light: ScaleBase, dark: ScaleBase): ThemePreset {
  return { key, label, description, light: scale("light", light), dark: scale("dark", dark) };
}

const L = (primary: string, secondary: string, bg: string, paper: string, shell: string, muted = "#475569", border = "#e2e8f0") =>
  ({ primary, secondary, backgroundDefault: bg, backgroundPaper: paper, shellBg: shell, textMuted: muted, border });
const D = (primary: string, secondary: string, bg: string, paper: string, shell: string, muted = "#94a3b8", border = "#1e293b") =>
  ({ primary, secondary, backgroundDefault: bg, backgroundPaper: paper, shellBg: shell, textMuted: muted, border });

export const DEFAULT_PRESET_KEY = "zolan2026";

export const THEME_PRESETS: readonly ThemePreset[] = [
  preset("zolan2026", "Zolan 2026", "Clean enterprise data-cloud console — 2026 default",
    L("#2563eb", "#0f766e", "#f7f9fc", "#ffffff", "#f4f6fb"), D("#60a5fa", "#14b8a6", "#0b1220", "#0f172a", "#0a1020")),
  preset("atlas", "Atlas Blue", "Balanced enterprise blue with neutral surfaces",
    L("#1d4ed8", "#0369a1", "#f5f7fa", "#ffffff", "#eef2f7"), D("#3b82f6", "#38bdf8", "#0d1526", "#121c30", "#0b1322")),
  preset("midnight", "Midnight Iris", "Deep AI workstation with indigo highlights",
    L("#4f46e5", "#7c3aed", "#f6f6fb", "#ffffff", "#f0f0f8"), D("#818cf8", "#a78bfa", "#0c0a1d", "#13112a", "#0a0818", "#a5a3c8", "#262347")),
  preset("emerald", "Emerald Ops", "Operations-focused green enterprise style",
    L("#047857", "#0e7490", "#f5faf8", "#ffffff", "#eef6f2"), D("#34d399", "#22d3ee", "#07140f", "#0c1d16", "#06110c", "#94b8a8", "#1a3328")),
  preset("sunset", "Sunset Signal", "Warm analytics suite with orange accents",
    L("#ea580c", "#be123c", "#fbf8f5", "#ffffff", "#f7f1ea", "#57534e", "#ece4da"), D("#fb923c", "#fb7185", "#1a120c", "#221811", "#150e09", "#b8a796", "#3a2a1e")),
  preset("graphite", "Graphite Pro", "Minimal grayscale with electric blue highlights",
    L("#0070f3", "#404040", "#f7f7f7", "#ffffff", "#f0f0f0", "#525252", "#e5e5e5"), D("#3291ff", "#a3a3a3", "#111111", "#181818", "#0c0c0c", "#a3a3a3", "#2a2a2a")),
  preset("arctic", "Arctic Mint", "High-clarity cool light theme for dense analytics",
    L("#0d9488", "#0284c7", "#f6fbfb", "#ffffff", "#eef7f7"), D("#2dd4bf", "#38bdf8", "#081616", "#0d1f20", "#061212")),
  preset("monokai", "Monokai", "Classic editor vibe — pink accents on warm charcoal",
    L("#d0216b", "#718c00", "#fafaf5", "#ffffff", "#f3f3ea", "#5a5a50", "#e6e6da"), D("#f92672", "#a6e22e", "#272822", "#2f302a", "#1e1f1a", "#a59f85", "#3e3d32")),
  preset("dracula", "Dracula", "Lavender-heavy dark — high-contrast glyphs",
    L("#7c3aed", "#db2777", "#f8f7fc", "#ffffff", "#f1eff9", "#5b5675", "#e4e0f2"), D("#bd93f9", "#ff79c6", "#282a36", "#303241", "#21222c", "#a4a8c8", "#44475a")),
  preset("tokyo_night", "Tokyo Night", "Sleek midnight blue — muted neon for serious focus",
    L("#2e5cd6", "#8c4fd1", "#f5f6fb", "#ffffff", "#eceef7", "#4c5372", "#dde1ef"), D("#7aa2f7", "#bb9af7", "#1a1b26", "#1f2335", "#16161e", "#9aa5ce", "#292e42")),
];

export const ACCENTS: readonly { name: string; color: string }[] = [
  { name: "Indigo", color: "#7C5CFF" }, { name: "Sky", color: "#22D3EE" }, { name: "Emerald", color: "#10B981" },
  { name: "Amber", color: "#F59E0B" }, { name: "Rose", color: "#F43F5E" }, { name: "Violet", color: "#A855F7" },
  { name: "Teal", color: "#14B8A6" }, { name: "Cobalt", color: "#2563EB" }, { name: "Lime", color: "#84CC16" },
  { name: "Orange", color: "#F97316" }, { name: "Pink", color: "#EC4899" }, { name: "Cyan", color: "#0EA5E9" },
];

export function findPreset(key: string | undefined): ThemePreset {
  return THEME_PRESETS.find((p) => p.key === key) ?? THEME_PRESETS[0];
}

// The tokens of a preset in a mode, with an accent that replaces `primary`. A scale missing from
// the preset falls back to the default preset's scale of that mode.
export function resolveTokens(presetKey: string | undefined, mode: ColorMode, accent?: string | null): ThemeTokens {
  const fallback = THEME_PRESETS[0][mode]!;
  const tokens = { ...(findPreset(presetKey)[mode] ?? fallback) };
  if (accent) {
    const dark = mode === "dark";
    tokens.primary = accent;
    tokens.accentSoft = withAlpha(accent, dark ? 0.16 : 0.1);
    tokens.accentRing = withAlpha(accent, dark ? 0.55 : 0.4);
  }
  return tokens;
}
