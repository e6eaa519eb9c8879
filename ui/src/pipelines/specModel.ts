// The page's own, lenient reading of a pipeline document and the edit operations the canvas and
// the step panels use. The back end validates and compiles authoritatively; this reading only has
// to draw and edit the graph. Every edit writes the document back as version 2.

export const MAX_NODES = 200;
export const MAX_EDGES = 500;

export interface ColumnMapEntry {
  src: string;
  tgt: string;
  expr?: string;
  cast?: string;
  nullable?: boolean;
}

export interface SpecNode {
  id: string;
  kind: string;
  sql?: string;
  python?: string;
  output_kind?: string;
  sink_uri?: string;
  table_format?: string;
  scd_template_id?: string;
  column_map?: ColumnMapEntry[];
  labels?: Record<string, unknown>;
  _rationale?: string;
  dataset_id?: string;
  source_table?: string;
}

export interface SpecEdge {
  from: string;
  to: string;
}

export interface SpecGraph {
  nodes: SpecNode[];
  edges: SpecEdge[];
  doc: Record<string, unknown>;
}

export type Read = { ok: true; graph: SpecGraph } | { ok: false; error: string };

const TEXT_FIELDS = ["sql", "python", "output_kind", "sink_uri", "table_format", "scd_template_id", "_rationale"] as const;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function text(v: unknown): string {
  return typeof v === "string" ? v.trim() : "";
}

function readColumnMap(raw: unknown): ColumnMapEntry[] | undefined {
  if (!Array.isArray(raw)) return undefined;
  const out: ColumnMapEntry[] = [];
  for (const e of raw) {
    if (!isObject(e)) continue;
    const src = text(e.src);
    const tgt = text(e.tgt);
    if (!src || !tgt) continue;
    const entry: ColumnMapEntry = { src, tgt };
    if (text(e.expr)) entry.expr = e.expr as string;
    if (text(e.cast)) entry.cast = e.cast as string;
    if (typeof e.nullable === "boolean") entry.nullable = e.nullable;
    out.push(entry);
  }
  return out.length ? out : undefined;
}

function readNode(raw: Record<string, unknown>, id: string): SpecNode {
  const node: SpecNode = { id, kind: typeof raw.kind === "string" && raw.kind ? raw.kind : "sql" };
  for (const f of TEXT_FIELDS) if (typeof raw[f] === "string") node[f] = raw[f] as string;
  const map = readColumnMap(raw.column_map);
  if (map) node.column_map = map;
  if (isObject(raw.labels)) node.labels = raw.labels;
  if (text(raw.dataset_id)) node.dataset_id = raw.dataset_id as string;
  if (text(raw.source_table)) node.source_table = raw.source_table as string;
  return node;
}

export function readSpec(source: string): Read {
  let doc: unknown;
  try {
    doc = JSON.parse(source);
  } catch (e) {
    return { ok: false, error: `invalid pipeline spec JSON: ${e instanceof Error ? e.message : String(e)}` };
  }
  if (!isObject(doc)) return { ok: false, error: "pipeline spec must be an object" };
  const version = typeof doc.version === "number" ? doc.version : 1;
  if (version >= 2 && Array.isArray(doc.nodes)) return readGraph(doc, doc.nodes);
  return readSteps(doc);
}

function readGraph(doc: Record<string, unknown>, rawNodes: unknown[]): Read {
  if (rawNodes.length > MAX_NODES) return { ok: false, error: `too many nodes (max ${MAX_NODES})` };
  const nodes: SpecNode[] = [];
  const seen = new Set<string>();
  for (const raw of rawNodes) {
    if (!isObject(raw)) return { ok: false, error: "each node must be an object" };
    const id = text(raw.id);
    if (!id) return { ok: false, error: "each node requires a non-empty id" };
    if (seen.has(id)) return { ok: false, error: `duplicate node id: ${id}` };
    seen.add(id);
    nodes.push(readNode(raw, id));
  }
  const rawEdges = doc.edges === undefined || doc.edges === null ? [] : doc.edges;
  if (!Array.isArray(rawEdges)) return { ok: false, error: "each edge must be an object" };
  if (rawEdges.length > MAX_EDGES) return { ok: false, error: `too many edges (max ${MAX_EDGES})` };
  const edges: SpecEdge[] = [];
  for (const raw of rawEdges) {
    if (!isObject(raw)) return { ok: false, error: "each edge must be an object" };
    const from = text(raw.from) || text(raw.source);
    const to = text(raw.to) || text(raw.target);
    if (!from || !to) return { ok: false, error: "each edge requires from/to (or source/target)" };
    edges.push({ from, to });
  }
  return { ok: true, graph: { nodes, edges, doc } };
}

function readSteps(doc: Record<string, unknown>): Read {
  if (!Array.isArray(doc.steps)) return { ok: false, error: "spec must include steps[] (v1) or nodes/edges (v2)" };
  if (doc.steps.length > MAX_NODES) return { ok: false, error: `too many steps (max ${MAX_NODES})` };
  const nodes: SpecNode[] = [];
  for (const [i, raw] of doc.steps.entries()) {
    if (!isObject(raw)) return { ok: false, error: "each step must be an object" };
    nodes.push(readNode(raw, text(raw.id) || `s${i}`));
  }
  const edges = nodes.slice(1).map((n, i) => ({ from: nodes[i].id, to: n.id }));
  return { ok: true, graph: { nodes, edges, doc } };
}

// The document with the given graph: version 2, the normalised nodes and edges, every other
// top-level key as it was (a v1 document loses its steps, which the nodes now carry).
export function writeSpec(graph: SpecGraph): string {
  const { steps: _steps, nodes: _nodes, edges: _edges, ...rest } = graph.doc;
  return JSON.stringify({ ...rest, version: 2, nodes: graph.nodes, edges: graph.edges }, null, 2);
}

export type Edit = { ok: true; text: string } | { ok: false; error: string };

function edit(source: string, change: (g: SpecGraph) => SpecGraph | string): Edit {
  const read = readSpec(source);
  if (!read.ok) return read;
  const next = change(read.graph);
  return typeof next === "string" ? { ok: false, error: next } : { ok: true, text: writeSpec(next) };
}

// Overlay cards and arrows carry ids with this prefix; they are drawn, never edited.
export const OVERLAY_PREFIX = "__zolan_";
export const isOverlayId = (id: string) => id.startsWith(OVERLAY_PREFIX);
const overlayRefused = (id: string) => `not a pipeline step: ${id}`;

export function addNode(source: string, node: SpecNode): Edit {
  if (isOverlayId(node.id)) return { ok: false, error: overlayRefused(node.id) };
  return edit(source, (g) => (g.nodes.some((n) => n.id === node.id) ? `duplicate node id: ${node.id}` : { ...g, nodes: [...g.nodes, node] }));
}

export function replaceNode(source: string, id: string, fields: Partial<SpecNode>): Edit {
  if (isOverlayId(id)) return { ok: false, error: overlayRefused(id) };
  return edit(source, (g) => {
    const at = g.nodes.findIndex((n) => n.id === id);
    if (at < 0) return `node not found: ${id}`;
    const merged = { ...g.nodes[at], ...fields, id } as SpecNode;
    // A field set to undefined is a field removed.
    for (const k of Object.keys(merged) as (keyof SpecNode)[]) if (merged[k] === undefined) delete merged[k];
    return { ...g, nodes: g.nodes.map((n, i) => (i === at ? merged : n)) };
  });
}

export function deleteNode(source: string, id: string): Edit {
  return deleteNodes(source, [id]);
}

// Several nodes and their edges in one edit, so a multi-selection is deleted as a whole.
export function deleteNodes(source: string, ids: string[]): Edit {
  const overlay = ids.find(isOverlayId);
  if (overlay) return { ok: false, error: overlayRefused(overlay) };
  const gone = new Set(ids);
  return edit(source, (g) => ({ ...g, nodes: g.nodes.filter((n) => !gone.has(n.id)), edges: g.edges.filter((e) => !gone.has(e.from) && !gone.has(e.to)) }));
}

export function addEdge(source: string, from: string, to: string): Edit {
  if (isOverlayId(from) || isOverlayId(to)) return { ok: false, error: overlayRefused(isOverlayId(from) ? from : to) };
  return edit(source, (g) => ({ ...g, edges: [...g.edges, { from, to }] }));
}

export function replaceEdges(source: string, edges: SpecEdge[]): Edit {
  return edit(source, (g) => ({ ...g, edges: edges.filter((e) => !isOverlayId(e.from) && !isOverlayId(e.to)) }));
}

// Text made fit for a node id: runs of other characters become one underscore, none at the ends.
export const idPart = (raw: string) => raw.replace(/[^A-Za-z0-9_]+/g, "_").replace(/^_+|_+$/g, "");

// A new node id from a wanted one: cleaned, then numbered when taken.
export function uniqueNodeId(wanted: string, taken: ReadonlySet<string>, now: () => number = Date.now): string {
  const base = idPart(wanted) || "x";
  if (!taken.has(base)) return base;
  for (let i = 2; i <= 999; i++) if (!taken.has(`${base}_${i}`)) return `${base}_${i}`;
  return `${base}_${now().toString(36)}`;
}

export function nodeIds(source: string): Set<string> {
  const read = readSpec(source);
  return new Set(read.ok ? read.graph.nodes.map((n) => n.id) : []);
}

// Adds a node made from a partial one, with an id from its hint (else its kind, else "node").
export function insertNode(source: string, partial: Omit<SpecNode, "id"> & { id?: string }, idHint?: string): Edit & { id?: string } {
  const id = uniqueNodeId(idHint || partial.kind || "node", nodeIds(source));
  const result = addNode(source, { ...partial, id } as SpecNode);
  return result.ok ? { ...result, id } : result;
}

export function duplicateNode(source: string, id: string): Edit & { id?: string } {
  const read = readSpec(source);
  if (!read.ok) return read;
  const node = read.graph.nodes.find((n) => n.id === id);
  if (!node) return { ok: false, error: `node not found: ${id}` };
  return insertNode(source, { ...node }, `${id}_copy`);
}

// The distinct, trimmed dataset ids of the source steps, in order.
export function sourceDatasetIds(nodes: SpecNode[]): string[] {
  const out: string[] = [];
  for (const n of nodes) {
    const id = text(n.dataset_id);
    if (n.kind.toLowerCase() === "source" && id && !out.includes(id)) out.push(id);
  }
  return out;
}

// The target of the transform proposals: the first publish step with a dataset, else the
// document's own target.
export function targetDatasetId(graph: SpecGraph): string {
  const publish = graph.nodes.find((n) => n.kind.toLowerCase() === "publish" && text(n.dataset_id));
  return publish ? text(publish.dataset_id) : text(graph.doc.target_dataset_id);
}
