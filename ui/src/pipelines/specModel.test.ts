import { describe, expect, it } from "vitest";
import { errorMarks, layeredLayout, overlayIdPart, overlaySchedules, scheduleOverlays } from "./canvasLayout";
import { addEdge, addNode, deleteNode, deleteNodes, duplicateNode, insertNode, readSpec, replaceEdges, replaceNode, uniqueNodeId, type SpecGraph } from "./specModel";
import { cardHint, kindInfo, sourceNodeFor } from "./stepKinds";
import { STARTER_SPEC } from "./workspaceRules";

const v2 = (nodes: unknown[], edges: unknown[] = [], extra: Record<string, unknown> = {}) => JSON.stringify({ version: 2, nodes, edges, ...extra });
const graph = (text: string): SpecGraph => {
  const r = readSpec(text);
  if (!r.ok) throw new Error(r.error);
  return r.graph;
};

describe("reading a pipeline document", () => {
  it.each([
    ["not JSON", "{", /^invalid pipeline spec JSON: /],
    ["an array", "[]", /^pipeline spec must be an object$/],
    ["no steps nor nodes", "{}", /^spec must include steps\[\] \(v1\) or nodes\/edges \(v2\)$/],
    ["a node that is not an object", v2([1]), /^each node must be an object$/],
    ["a blank id", v2([{ id: "  " }]), /^each node requires a non-empty id$/],
    ["a duplicate id", v2([{ id: "a" }, { id: " a " }]), /^duplicate node id: a$/],
    ["an edge without its ends", v2([{ id: "a" }], [{ from: "a" }]), /^each edge requires from\/to \(or source\/target\)$/],
    ["201 nodes", v2(Array.from({ length: 201 }, (_, i) => ({ id: `n${i}` }))), /^too many nodes \(max 200\)$/],
    ["501 edges", v2([{ id: "a" }], Array.from({ length: 501 }, () => ({ from: "a", to: "a" }))), /^too many edges \(max 500\)$/],
    ["201 v1 steps", JSON.stringify({ steps: Array.from({ length: 201 }, () => ({})) }), /^too many steps \(max 200\)$/],
  ])("refuses %s", (_label, text, error) => {
    const r = readSpec(text);
    expect(r.ok).toBe(false);
    expect(!r.ok && r.error).toMatch(error);
  });

  it("reads a v1 document as a chain and writes it back as v2 on the first edit", () => {
    const v1 = JSON.stringify({ description: "d", steps: [{ id: "a", sql: "x" }, { id: "b" }, { kind: "noop" }] });
    const g = graph(v1);
    expect(g.nodes.map((n) => [n.id, n.kind])).toEqual([["a", "sql"], ["b", "sql"], ["s2", "noop"]]);
    expect(g.edges).toEqual([{ from: "a", to: "b" }, { from: "b", to: "s2" }]);
    const edited = replaceNode(v1, "b", { sql: "SELECT 1" });
    expect(edited.ok && JSON.parse(edited.text)).toMatchObject({ version: 2, description: "d", edges: [{ from: "a", to: "b" }, { from: "b", to: "s2" }] });
    expect(edited.ok && JSON.parse(edited.text).steps).toBeUndefined();
  });

  it("keeps only the known node fields, cleans column maps and reads source/target edges", () => {
    const text = v2(
      [{ id: "a", extra: 1, dataset_id: " ", labels: { k: 1 }, column_map: [{ src: " x ", tgt: "y", expr: " ", nullable: true }, { src: "", tgt: "z" }] }, { id: "b", column_map: [{ src: "", tgt: "" }] }],
      [{ source: "a", target: "b" }],
      { owner_note: "kept" },
    );
    const edited = addEdge(text, "b", "a");
    const doc = edited.ok && JSON.parse(edited.text);
    expect(doc.nodes).toEqual([{ id: "a", kind: "sql", labels: { k: 1 }, column_map: [{ src: "x", tgt: "y", nullable: true }] }, { id: "b", kind: "sql" }]);
    expect(doc.edges).toEqual([{ from: "a", to: "b" }, { from: "b", to: "a" }]);
    expect(doc.owner_note).toBe("kept");
  });
});

describe("edit operations", () => {
  const base = v2([{ id: "sql", kind: "sql" }, { id: "clean", kind: "sql", sql: "SELECT 1" }], [{ from: "sql", to: "clean" }]);

  it("adds, replaces and deletes nodes with their edges", () => {
    expect(addNode(base, { id: "clean", kind: "dq" })).toEqual({ ok: false, error: "duplicate node id: clean" });
    expect(replaceNode(base, "nope", {})).toEqual({ ok: false, error: "node not found: nope" });
    const deleted = deleteNode(base, "sql");
    expect(deleted.ok && JSON.parse(deleted.text)).toMatchObject({ nodes: [{ id: "clean" }], edges: [] });
    // A multi-selection goes in one edit: both nodes and every edge touching them.
    const three = addNode(base, { id: "out", kind: "sql" });
    const linked = three.ok ? addEdge(three.text, "clean", "out") : three;
    const both = linked.ok ? deleteNodes(linked.text, ["sql", "out"]) : linked;
    expect(both.ok && JSON.parse(both.text)).toMatchObject({ nodes: [{ id: "clean" }], edges: [] });
    const replaced = replaceNode(base, "clean", { sink_uri: "s3://b/x", sql: undefined });
    expect(replaced.ok && JSON.parse(replaced.text).nodes[1]).toEqual({ id: "clean", kind: "sql", sink_uri: "s3://b/x" });
  });

  it("never lets an overlay id reach an edit", () => {
    expect(addEdge(base, "__zolan_schedule__editor", "sql").ok).toBe(false);
    expect(deleteNode(base, "__zolan_upstream__a__b").ok).toBe(false);
    const edges = replaceEdges(base, [{ from: "__zolan_schedule__editor", to: "sql" }, { from: "clean", to: "sql" }]);
    expect(edges.ok && JSON.parse(edges.text).edges).toEqual([{ from: "clean", to: "sql" }]);
  });

  it("numbers new ids: sql_2 for a second sql step, clean_copy then clean_copy_2 for duplicates", () => {
    const second = insertNode(base, { kind: "sql" });
    expect(second.id).toBe("sql_2");
    const copy = duplicateNode(base, "clean");
    expect(copy.id).toBe("clean_copy");
    const again = duplicateNode(copy.ok ? copy.text : "", "clean");
    expect(again.id).toBe("clean_copy_2");
    expect(again.ok && JSON.parse(again.text).nodes[3]).toEqual({ id: "clean_copy_2", kind: "sql", sql: "SELECT 1" });
  });

  it.each([
    ["source_orders.v1 / x", new Set<string>(), "source_orders_v1_x"],
    ["__", new Set<string>(), "x"],
    ["a", new Set(["a", ...Array.from({ length: 998 }, (_, i) => `a_${i + 2}`)]), `a_${(1234).toString(36)}`],
  ])("cleans %s", (wanted, taken, id) => {
    expect(uniqueNodeId(wanted, taken, () => 1234)).toBe(id);
  });

  it("makes catalog source nodes without empty values", () => {
    expect(sourceNodeFor({ datasetId: "sales.orders", name: "orders", sinkUri: "", engineTableBinding: "main.orders" })).toEqual({
      idHint: "source_sales_orders",
      partial: { kind: "source", dataset_id: "sales.orders", source_table: "main.orders", _rationale: "Reads from catalog dataset `orders`." },
    });
  });
});

describe("canvas layout and marks", () => {
  it("places steps by longest path and rank within the layer", () => {
    const g = graph(v2([{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }], [{ from: "a", to: "b" }, { from: "b", to: "d" }, { from: "a", to: "d" }, { from: "c", to: "d" }, { from: "a", to: "ghost" }]));
    const { positions, cyclic } = layeredLayout(g.nodes, g.edges);
    expect(Object.fromEntries(positions)).toEqual({ a: { x: 0, y: 0 }, c: { x: 0, y: 130 }, b: { x: 300, y: 0 }, d: { x: 600, y: 0 } });
    expect(cyclic.size).toBe(0);
  });

  it("marks two steps pointing at each other as cyclic and sourceless steps as unreachable", () => {
    const g = graph(v2([{ id: "src", kind: "Source" }, { id: "a" }, { id: "b" }, { id: "loose" }], [{ from: "src", to: "a" }, { from: "a", to: "b" }, { from: "b", to: "a" }]));
    const { cyclic } = layeredLayout(g.nodes, g.edges);
    expect(Object.fromEntries(errorMarks(g.nodes, g.edges, cyclic))).toEqual({ a: "cyclic", b: "cyclic", loose: "unreachable" });
    const starter = graph(STARTER_SPEC);
    expect(Object.fromEntries(errorMarks(starter.nodes, starter.edges, new Set()))).toEqual({ promote: "unreachable" });
  });

  it("draws the editor schedule and a differing workspace schedule with their upstream cards", () => {
    const g = graph(v2([{ id: "a" }, { id: "b" }], [{ from: "a", to: "b" }]));
    const { positions } = layeredLayout(g.nodes, g.edges);
    const schedules = overlaySchedules({ cron: "0 6 * * *", timezone: "UTC", upstream: ["up one"] }, [
      { id: "same", cron: "0 6 * * *", timezone: "UTC", upstream: ["up one", " "] },
      { id: "ws/1", cron: "0 7 * * *", timezone: "UTC", upstream: [] },
    ]);
    expect(schedules.map((s) => s.title)).toEqual(["Current editor schedule", "Workspace schedule (DataOps)"]);
    const { cards, arrows } = scheduleOverlays(schedules, g.nodes, g.edges, positions);
    expect(cards.map((c) => [c.id, c.position])).toEqual([
      ["__zolan_schedule__editor", { x: -320, y: 0 }],
      ["__zolan_upstream__editor__up_one", { x: -600, y: -40 }],
      ["__zolan_schedule__ws_1", { x: -368, y: 130 }],
    ]);
    expect(arrows.map((a) => `${a.from}>${a.to}`)).toEqual(["__zolan_schedule__editor>a", "__zolan_upstream__editor__up_one>__zolan_schedule__editor", "__zolan_schedule__ws_1>a"]);
    expect(overlayIdPart("x".repeat(60))).toHaveLength(48);
  });
});

describe("step cards", () => {
  it.each([
    [{ id: "s", kind: "source", dataset_id: "orders", source_table: "t" }, "orders"],
    [{ id: "p", kind: "python", python: "\n# first line\nx" }, "# first line"],
    [{ id: "q", kind: "sql", sql: `SELECT ${"a".repeat(60)}` }, `SELECT ${"a".repeat(42)}…`],
    [{ id: "q", kind: "sql", output_kind: "view" }, "view"],
  ])("hint of %o", (node, hint) => {
    expect(cardHint(node)).toBe(hint);
  });

  it("labels kinds case-insensitively, unknown kinds by themselves", () => {
    expect(kindInfo("DQ").label).toBe("Data Quality");
    expect(kindInfo("merge")).toMatchObject({ label: "merge", description: "merge step." });
    expect(kindInfo(undefined)).toMatchObject({ label: "Step", description: "Pipeline step." });
  });
});
