// The back end's graph answer (nodes and edges named by kind and id) reduced to what a compact
// schema drawing needs: the tables with their columns, and the joins between tables.
export interface GraphRef {
  kind: string;
  id: string;
}
export interface GraphNode {
  node: GraphRef;
  label: string;
  attributes: unknown;
}
export interface GraphEdge {
  kind: string;
  from: GraphRef;
  to: GraphRef;
  weight: number | null;
  payload: unknown;
}
export interface GraphView {
  nodes: GraphNode[];
  edges: GraphEdge[];
  summary: string;
}

export interface SchemaTable {
  id: string;
  label: string;
  columns: string[];
}
export interface SchemaLink {
  from: string;
  to: string;
  label: string;
  inferred: boolean;
}

const JOIN_KINDS = new Set(["declared_fk", "soft_fk"]);

export function asGraphView(answer: unknown): GraphView {
  const a = (answer ?? {}) as Partial<GraphView>;
  return { nodes: Array.isArray(a.nodes) ? a.nodes : [], edges: Array.isArray(a.edges) ? a.edges : [], summary: typeof a.summary === "string" ? a.summary : "" };
}

export function schemaOnly(view: GraphView): { tables: SchemaTable[]; links: SchemaLink[] } {
  const tables = view.nodes
    .filter((n) => n?.node?.kind === "table")
    .map((n) => {
      const cols = (n.attributes as { columns?: { name?: unknown }[] } | null)?.columns;
      return { id: n.node.id, label: n.label || n.node.id, columns: Array.isArray(cols) ? cols.map((c) => String(c?.name ?? "")) : [] };
    });
  const known = new Set(tables.map((t) => t.id));
  const links = view.edges
    .filter((e) => JOIN_KINDS.has(e?.kind) && known.has(e.from?.id) && known.has(e.to?.id))
    .map((e) => {
      const p = (e.payload ?? {}) as { from_column?: unknown; to_column?: unknown };
      const label = p.from_column && p.to_column ? `${String(p.from_column)} → ${String(p.to_column)}` : "";
      return { from: e.from.id, to: e.to.id, label, inferred: e.kind === "soft_fk" };
    });
  return { tables, links };
}

// Tables on a grid, about as wide as it is tall, in the order the back end gave them.
export function gridPositions(count: number, cell = { w: 240, h: 160 }): { x: number; y: number }[] {
  const perRow = Math.max(1, Math.ceil(Math.sqrt(count)));
  return Array.from({ length: count }, (_, i) => ({ x: (i % perRow) * cell.w, y: Math.floor(i / perRow) * cell.h }));
}

// The catalog graph as boxes and links: every node (and every edge end the answer did not list)
// is a box headed by its label with its kind and layer below; each edge is labelled by its kind.
export function catalogOnly(view: GraphView): { tables: SchemaTable[]; links: SchemaLink[] } {
  const key = (r: GraphRef) => `${r.kind}:${r.id}`;
  const boxes = new Map<string, SchemaTable>();
  for (const n of view.nodes) {
    if (!n?.node?.id) continue;
    const layer = (n.attributes as { layer?: unknown } | null)?.layer;
    boxes.set(key(n.node), { id: key(n.node), label: n.label || n.node.id, columns: [n.node.kind, ...(typeof layer === "string" && layer ? [layer] : [])] });
  }
  const links: SchemaLink[] = [];
  for (const e of view.edges) {
    if (!e?.from?.id || !e?.to?.id) continue;
    for (const end of [e.from, e.to]) if (!boxes.has(key(end))) boxes.set(key(end), { id: key(end), label: end.id, columns: [end.kind] });
    links.push({ from: key(e.from), to: key(e.to), label: e.kind, inferred: false });
  }
  return { tables: [...boxes.values()], links };
}
