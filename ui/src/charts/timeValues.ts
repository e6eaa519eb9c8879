// Epoch numbers shown as dates, and the small hash used for chart variety and cache keys.

const NS_FROM = 1e17;
const US_FROM = 1e15;
const MS_FROM = 1e11;
const S_FROM = 1e9;

// Milliseconds since the epoch for a number (or digit text) that looks like an epoch, else null.
// Nanoseconds start at 1e17: today's nanosecond stamps are near 1.7e18, far below 1e19.
export function epochMillis(value: unknown): number | null {
  const n = typeof value === "number" ? value : typeof value === "string" && /^\s*\d+(\.\d+)?\s*$/.test(value) ? Number(value) : NaN;
  if (!Number.isFinite(n)) return null;
  if (n >= NS_FROM) return n / 1e6;
  if (n > US_FROM) return n / 1e3;
  if (n >= MS_FROM) return n;
  if (n >= S_FROM) return n * 1000;
  return null;
}

const INSTANT_LOW = 1e11;
const INSTANT_HIGH = 1e14;

// A column holds epoch time when at least max(2, 60% of its first 30 values) read as instants.
export function isEpochColumn(values: unknown[]): boolean {
  const head = values.slice(0, 30);
  const hits = head.filter((v) => {
    const ms = epochMillis(v);
    return ms !== null && ms >= INSTANT_LOW && ms <= INSTANT_HIGH;
  }).length;
  return hits >= Math.max(2, Math.ceil(head.length * 0.6));
}

export function formatEpoch(value: unknown): string {
  const ms = epochMillis(value);
  if (ms === null) return String(value);
  return new Date(ms).toLocaleString(undefined, { month: "short", day: "numeric", year: "numeric", hour: "2-digit", minute: "2-digit" });
}

// 32-bit FNV-1a over UTF-16 code units, made non-negative.
export function fnv1a(text: string): number {
  let hash = 2166136261 | 0;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return Math.abs(hash | 0);
}
