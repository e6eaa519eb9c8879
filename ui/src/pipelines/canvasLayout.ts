// Where the canvas draws each step, which steps it marks, and the schedule overlays. All of it
// is derived from the graph and never written back.
import { OVERLAY_PREFIX, type SpecEdge, type SpecNode } from "./specModel";

export const LAYER_X = 300;
export const RANK_Y = 130;

export interface Point {
  x: number;
  y: number;
}

export interface Layout {
  positions: Map<string, Point>;
  // Steps in the order the waves reached them; the others sit on a cycle.
  ordered: string[];
  cyclic: Set<string>;
}

// Topological order by waves (first in, first out); a step's layer is the longest path to it.
export function layeredLayout(nodes: SpecNode[], edges: SpecEdge[]): Layout {
  const ids = new Set(nodes.map((n) => n.id));
  const live = edges.filter((e) => ids.has(e.from) && ids.has(e.to));
  const incoming = new Map(nodes.map((n) => [n.id, 0]));
  const out = new Map<string, string[]>(nodes.map((n) => [n.id, []]));
  for (const e of live) {
    incoming.set(e.to, incoming.get(e.to)! + 1);
    out.get(e.from)!.push(e.to);
  }
  const layer = new Map<string, number>();
  const queue = nodes.filter((n) => incoming.get(n.id) === 0).map((n) => n.id);
  for (const id of queue) layer.set(id, 0);
  const ordered: string[] = [];
  for (let head = 0; head < queue.length; head++) {
    const id = queue[head];
    ordered.push(id);
    for (const next of out.get(id)!) {
      layer.set(next, Math.max(layer.get(next) ?? 0, layer.get(id)! + 1));
      const left = incoming.get(next)! - 1;
      incoming.set(next, left);
      if (left === 0) queue.push(next);
    }
  }
  const reached = new Set(ordered);
  const cyclic = new Set(nodes.filter((n) => !reached.has(n.id)).map((n) => n.id));
  // Steps on a cycle keep whatever layer their reached parents gave them (0 otherwise).
  const withLayer = nodes.map((n, i) => ({ id: n.id, layer: layer.get(n.id) ?? 0, i }));
  withLayer.sort((a, b) => a.layer - b.layer || a.i - b.i);
  const rank = new Map<number, number>();
  const positions = new Map<string, Point>();
  for (const n of withLayer) {
    const r = rank.get(n.layer) ?? 0;
    rank.set(n.layer, r + 1);
    positions.set(n.id, { x: n.layer * LAYER_X, y: r * RANK_Y });
  }
  return { positions, ordered, cyclic };
}

export type Mark = "cyclic" | "unreachable";

export const MARK_TEXT: Record<Mark, string> = {
  cyclic: "In a cycle — pipeline will not compile until the cycle is broken.",
  unreachable: "Unreachable — no source-kind node leads here. Connect this branch to a source or delete it.",
};

export function errorMarks(nodes: SpecNode[], edges: SpecEdge[], cyclic: Set<string>): Map<string, Mark> {
  const marks = new Map<string, Mark>();
  for (const id of cyclic) marks.set(id, "cyclic");
  const isSource = (n: SpecNode) => n.kind.toLowerCase() === "source";
  const seen = new Set(nodes.filter(isSource).map((n) => n.id));
  const out = new Map<string, string[]>();
  for (const e of edges) {
    const list = out.get(e.from);
    if (list) list.push(e.to);
    else out.set(e.from, [e.to]);
  }
  const queue = [...seen];
  for (let head = 0; head < queue.length; head++) {
    for (const next of out.get(queue[head]) ?? []) {
      if (seen.has(next)) continue;
      seen.add(next);
      queue.push(next);
    }
  }
  for (const n of nodes) if (!seen.has(n.id) && !cyclic.has(n.id) && !isSource(n)) marks.set(n.id, "unreachable");
  return marks;
}

export interface Schedule {
  id: string;
  title: string;
  cron: string;
  timezone: string;
  upstream: string[];
}

export interface OverlayCard {
  id: string;
  kind: "schedule" | "upstream";
  lines: string[];
  position: Point;
}

export interface OverlayArrow {
  id: string;
  from: string;
  to: string;
}

export function overlayIdPart(raw: string): string {
  return raw.replace(/[^A-Za-z0-9_-]+/g, "_").replace(/^_+|_+$/g, "").slice(0, 48) || "x";
}

const sameList = (a: string[], b: string[]) => {
  const clean = (l: string[]) => l.map((s) => s.trim()).filter(Boolean);
  return clean(a).join("\n") === clean(b).join("\n");
};

// The editor's schedule first, then each workspace schedule of this pipeline that differs.
export function overlaySchedules(editor: Omit<Schedule, "id" | "title">, workspace: Omit<Schedule, "title">[]): Schedule[] {
  const out: Schedule[] = [{ ...editor, id: "editor", title: "Current editor schedule" }];
  for (const w of workspace) {
    if (w.cron.trim() === editor.cron.trim() && w.timezone.trim() === editor.timezone.trim() && sameList(w.upstream, editor.upstream)) continue;
    out.push({ ...w, title: "Workspace schedule (DataOps)" });
  }
  return out;
}

export function scheduleOverlays(schedules: Schedule[], nodes: SpecNode[], edges: SpecEdge[], positions: Map<string, Point>): { cards: OverlayCard[]; arrows: OverlayArrow[] } {
  const cards: OverlayCard[] = [];
  const arrows: OverlayArrow[] = [];
  if (!nodes.length) return { cards, arrows };
  const at = nodes.map((n) => positions.get(n.id) ?? { x: 0, y: 0 });
  const m = Math.min(...at.map((p) => p.x));
  const c = at.reduce((s, p) => s + p.y, 0) / at.length;
  const ids = new Set(nodes.map((n) => n.id));
  const entered = new Set(edges.filter((e) => ids.has(e.from) && ids.has(e.to)).map((e) => e.to));
  const roots = nodes.filter((n) => !entered.has(n.id));
  const targets = roots.length ? roots : nodes;
  schedules.forEach((s, a) => {
    const sid = `${OVERLAY_PREFIX}schedule__${overlayIdPart(s.id)}`;
    const x = m - 320 - 48 * a;
    cards.push({ id: sid, kind: "schedule", lines: [s.title, s.cron, s.timezone], position: { x, y: c + RANK_Y * a } });
    for (const t of targets) arrows.push({ id: `${sid}__to__${t.id}`, from: sid, to: t.id });
    const upstream = s.upstream.map((u) => u.trim()).filter(Boolean);
    const L = upstream.length;
    upstream.forEach((u, l) => {
      const uid = `${OVERLAY_PREFIX}upstream__${overlayIdPart(s.id)}__${overlayIdPart(u)}`;
      cards.push({ id: uid, kind: "upstream", lines: [u, "upstream"], position: { x: x - 280, y: c - 40 * Math.max(1, L) + 96 * l + 16 * a } });
      arrows.push({ id: `${uid}__to`, from: uid, to: sid });
    });
  });
  return { cards, arrows };
}
