// Text colours that stay readable whatever accent or workspace colour the user picks: the
// primary colour shaded for text on tinted surfaces, and black or white on a solid colour.
type Rgb = [number, number, number];

function rgb(hex: string): Rgb | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const n = Number.parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const toHex = (c: Rgb) => `#${c.map((v) => Math.round(v).toString(16).padStart(2, "0")).join("")}`;
const mix = (a: Rgb, b: Rgb, t: number): Rgb => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];

function luminance([r, g, b]: Rgb): number {
  const lin = (v: number) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrastRatio(a: string, b: string): number {
  const x = rgb(a);
  const y = rgb(b);
  if (!x || !y) return 1;
  const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
  return (hi + 0.05) / (lo + 0.05);
}

const DARK_TEXT = "#0b1220";
const LIGHT_TEXT = "#ffffff";

// Black or white text on a solid background, whichever reads better.
export function readableOn(background: string): string {
  return contrastRatio(DARK_TEXT, background) >= contrastRatio(LIGHT_TEXT, background) ? DARK_TEXT : LIGHT_TEXT;
}

// The primary colour as text on the page and on its own tints (up to a third strength over the
// page): shaded towards black in light mode and towards white in dark mode until it reads at 4.5:1.
export function primaryText(primary: string, page: string, dark: boolean): string {
  const p = rgb(primary);
  const bg = rgb(page);
  if (!p || !bg) return primary;
  const tint = toHex(mix(bg, p, 0.35));
  const toward: Rgb = dark ? [255, 255, 255] : [0, 0, 0];
  for (let t = 0; t <= 1; t += 0.05) {
    const shade = toHex(mix(p, toward, t));
    if (contrastRatio(shade, tint) >= 4.6 && contrastRatio(shade, page) >= 4.6) return shade;
  }
  return dark ? LIGHT_TEXT : DARK_TEXT;
}
