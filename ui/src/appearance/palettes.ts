// Chart palettes by id, each a list of colours in order.
import type { ColorMode } from "./themes";

export const CHART_PALETTES: Readonly<Record<string, readonly string[]>> = {
  aurora: ["#7C5CFF", "#22D3EE", "#34D399", "#FACC15", "#FF8A5B", "#F472B6"],
  prism: ["#5B5BF0", "#0EA5E9", "#10B981", "#F59E0B", "#EF4444", "#EC4899"],
  default: ["#4da3ff", "#7ad9a7", "#f5c26b", "#ef7d7d", "#76c2ff"],
  dark: ["#4da3ff", "#6fd4ff", "#7ad9a7", "#f5c26b", "#ef7d7d"],
  vibrant: ["#ff0055", "#00ffaa", "#00aaff", "#aa00ff", "#ffaa00"],
  pastel: ["#fbb4ae", "#b3cde3", "#ccebc5", "#decbe4", "#fed9a6"],
  ocean: ["#0ea5e9", "#22d3ee", "#6366f1", "#2dd4bf", "#a78bfa"],
  autumn: ["#8c510a", "#d8b365", "#f6e8c3", "#c7eae5", "#5ab4ac"],
  sns_deep: ["#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b2"],
  sns_muted: ["#4878d0", "#ee854a", "#6acc64", "#d65f5f", "#956cb4"],
  sns_bright: ["#023eff", "#ff7c00", "#1ac938", "#e8000b", "#8b2be2"],
  sns_pastel: ["#a1c9f4", "#ffb482", "#8de5a1", "#ff9f9b", "#d0bbff"],
  sns_dark: ["#001c7f", "#b1400d", "#12711c", "#570f41", "#84a40b"],
  sns_colorblind: ["#0173b2", "#de8f05", "#029e73", "#cc78bc", "#ca9161"],
  seq_viridis: ["#440154", "#3e4989", "#26828e", "#35b779", "#b5de2b"],
  seq_plasma: ["#0d0887", "#b12a90", "#da5a69", "#f89441", "#f0f921"],
  seq_inferno: ["#000004", "#6a176e", "#b83289", "#f56c42", "#fcc539"],
  seq_magma: ["#000004", "#3b0f70", "#8c2981", "#de4968", "#fcfdbf"],
  seq_cividis: ["#00204d", "#566574", "#a59c74", "#d3c064", "#ffe945"],
  seq_blues: ["#deebf7", "#9ecae1", "#4292c6", "#08519c", "#08306b"],
  seq_greens: ["#e5f5e0", "#a1d99b", "#41ab5d", "#006d2c", "#00441b"],
  seq_reds: ["#fee0d2", "#fc9272", "#ef3b2c", "#a50f15", "#67000d"],
  seq_purples: ["#efedf5", "#bcbddc", "#807dba", "#54278f", "#3f007d"],
  seq_teals: ["#ccfbf1", "#5eead4", "#14b8a6", "#115e59", "#134e4a"],
  seq_rocket: ["#3b0f4b", "#882255", "#c55567", "#e5967f", "#f8dacb"],
  seq_mako: ["#0b1426", "#1f6e72", "#52c78a", "#c6f3b5", "#e6ffd9"],
  seq_flare: ["#3d0f1f", "#9a2f4a", "#e9717a", "#fcd2b0", "#fff0e5"],
  seq_crest: ["#062a2e", "#117a7a", "#4ecf99", "#c5f6d1", "#f4fff2"],
  div_rdylbu: ["#a50026", "#f46d43", "#e0f3f8", "#74add1", "#313695"],
  div_rdbu: ["#67001f", "#d6604d", "#d1e5f0", "#4393c3", "#053061"],
  div_spectral: ["#9e0142", "#f46d43", "#e6f598", "#66c2a5", "#5e4fa2"],
  div_brbg: ["#543005", "#bf812d", "#c7eae5", "#35978f", "#003c30"],
  div_prgn: ["#40004b", "#9970ab", "#d9f0d3", "#5aae61", "#00441b"],
  div_piyg: ["#8e0152", "#de77ae", "#e6f5d0", "#7fbc41", "#276419"],
};

export type PaletteKind = "sequential" | "diverging" | "categorical";

export function paletteKind(id: string): PaletteKind {
  if (id.startsWith("seq_")) return "sequential";
  if (id.startsWith("div_")) return "diverging";
  return "categorical";
}

export function isPaletteId(id: unknown): id is string {
  return typeof id === "string" && Object.prototype.hasOwnProperty.call(CHART_PALETTES, id);
}

// The stored default when it names a palette, else "aurora" in dark mode and "prism" in light.
export function effectiveChartPalette(stored: string | null | undefined, mode: ColorMode): string {
  if (isPaletteId(stored)) return stored;
  return mode === "dark" ? "aurora" : "prism";
}
