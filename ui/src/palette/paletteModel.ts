// The command palette's items, its fuzzy filter, and the recent and favourite catalog items.
import { NAMED_PHASES, type Phase } from "../nav/navigation";

export type PaletteEffect =
  | { kind: "goto"; phase: Phase | "explore" | "catalog" }
  | { kind: "dry-run" }
  | { kind: "open-ai" }
  | { kind: "recent"; key: string };

export interface PaletteItem {
  id: string;
  group: "Context" | "Navigate" | "Actions" | "Recent";
  label: string;
  description?: string;
  badge?: string;
  hint?: string;
  effect: PaletteEffect;
}

const go = (phase: Phase | "explore" | "catalog"): PaletteEffect => ({ kind: "goto", phase });

const ACTIONS: Omit<PaletteItem, "id" | "group">[] = [
  { label: "Open Zolan AI", description: "Open the docked chat panel (natural language)", effect: { kind: "open-ai" } },
  { label: "Connect data source", description: "Add a new database or file connection", effect: go("connect") },
  { label: "Run pipeline", description: "Go to Pipelines and start a stub dry-run", effect: { kind: "dry-run" } },
  { label: "Open SQL Lab", description: "Launch the interactive SQL editor", effect: go("sql_lab") },
  { label: "Open Explore", description: "Explore datasets with AI-assisted queries", effect: go("explore") },
  { label: "Open Catalog", description: "Datasets, promotions, snapshots, and lineage", effect: go("catalog") },
  { label: "Open Snapshot lab", description: "List, diff, and peek open-table snapshots", effect: go("snapshot_lab") },
  { label: "Open Corpus", description: "Unstructured ingest, chunking, and retrieval", effect: go("unstructured") },
  { label: "Open Agent controls", description: "LLM adapter, policies, and guardrails", effect: go("agent_controls") },
];
export const PALETTE_ACTIONS: readonly PaletteItem[] = ACTIONS.map((a, i) => ({ ...a, id: `action:${i}`, group: "Actions" }));

const CONTEXT: Partial<Record<Phase, Omit<PaletteItem, "id" | "group">[]>> = {
  connect: [
    { label: "Add Connection", description: "Open the connection wizard", effect: go("connect") },
    { label: "Refresh Sources", description: "Re-scan all registered connections", effect: go("connect") },
  ],
  monitor: [
    { label: "View Run History", description: "Open the pipeline run history panel", effect: go("monitor") },
    { label: "Open Anomalies", description: "Jump to the anomaly detection view", effect: go("monitor") },
    { label: "Create Guardrail", description: "Add a new quality guardrail", effect: go("monitor") },
  ],
  pipelines: [{ label: "Run Pipeline", description: "Trigger a pipeline dry-run", hint: "⌘⇧↵", effect: { kind: "dry-run" } }],
  dashboards: [{ label: "New Dashboard", description: "Create a blank dashboard canvas", effect: go("dashboards") }],
  graph: [{ label: "Open Lineage", description: "Jump to column-level lineage view", effect: go("graph") }],
};

export function paletteItems(phase: Phase, recent: readonly string[]): PaletteItem[] {
  const context = (CONTEXT[phase] ?? []).map((c, i): PaletteItem => ({ ...c, id: `context:${i}`, group: "Context" }));
  const navigate = NAMED_PHASES.map((p): PaletteItem => ({ id: `phase:${p.phase}`, group: "Navigate", label: p.label, badge: "workspace", effect: go(p.phase) }));
  const recents = recent.slice(0, 8).map((key): PaletteItem => ({ id: `recent:${key}`, group: "Recent", label: key.replace(/^(dataset|table):/, ""), description: key, badge: "recent", effect: { kind: "recent", key } }));
  return [...context, ...navigate, ...PALETTE_ACTIONS, ...recents];
}

// A subsequence match: every query character in order. Contiguous runs and a match at the start
// of a word score higher; no match is null.
export function fuzzyScore(query: string, target: string): number | null {
  const q = query.trim().toLowerCase();
  if (!q) return 0;
  const t = target.toLowerCase();
  let score = 0;
  let from = 0;
  let previous = -2;
  for (const ch of q) {
    const at = t.indexOf(ch, from);
    if (at < 0) return null;
    score += 1;
    if (at === previous + 1) score += 2;
    if (at === 0 || /[\s_:\-/]/.test(t[at - 1])) score += 3;
    previous = at;
    from = at + 1;
  }
  return score - t.length * 0.01;
}

export function filterPalette(items: readonly PaletteItem[], query: string): PaletteItem[] {
  if (!query.trim()) return [...items];
  const scored = items
    .map((item) => {
      const label = fuzzyScore(query, item.label);
      const described = item.description ? fuzzyScore(query, item.description) : null;
      const best = label === null ? (described === null ? null : described - 5) : label;
      return { item, score: best };
    })
    .filter((s): s is { item: PaletteItem; score: number } => s.score !== null);
  return scored.sort((a, b) => b.score - a.score).map((s) => s.item);
}

export const RECENT_LIMIT = 8;
export const FAVORITE_LIMIT = 12;

// Most recent first, no duplicates, at most 8.
export function pushRecent(list: readonly string[], key: string): string[] {
  return [key, ...list.filter((k) => k !== key)].slice(0, RECENT_LIMIT);
}

// Toggling removes a favourite, or prepends it (keeping at most 12).
export function toggleFavorite(list: readonly string[], key: string): string[] {
  return list.includes(key) ? list.filter((k) => k !== key) : [key, ...list].slice(0, FAVORITE_LIMIT);
}

// A stored list is kept only when it is a list of texts.
export function asKeyList(value: unknown, limit: number): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string").slice(0, limit) : [];
}
