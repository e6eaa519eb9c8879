import { describe, expect, it, vi } from "vitest";
import { catalogGrounding } from "./askDirectives";
import { lineageHintFromFact, loadLineageHint } from "./lineageHint";

const fact = (evidence: unknown) => ({ scope: "lineage_graph_index", key: "ds_1", valueText: "edge_count=3", evidenceJson: evidence });

describe("lineage hint", () => {
  it.each([
    ["edges and kinds (evidence as text)", fact(JSON.stringify({ datasetId: "ds_1", edgeCount: 3, edgeKinds: ["promotion", "derived"] })), "Lineage graph hint: 3 indexed edges (kinds: promotion, derived)."],
    ["evidence as an object, the fact as JSON text", JSON.stringify(fact({ edgeCount: 1, edgeKinds: [] })), "Lineage graph hint: 1 indexed edge."],
    ["at most four distinct kinds", fact({ edgeCount: 9, edgeKinds: ["a", "b", "a", "c", "d", "e"] }), "Lineage graph hint: 9 indexed edges (kinds: a, b, c, d)."],
    ["snake_case record", { evidence_json: '{"edgeCount":2}' }, "Lineage graph hint: 2 indexed edges."],
    ["zero edges", fact('{"edgeCount":0,"edgeKinds":["x"]}'), null],
    ["edge count as text", fact('{"edgeCount":"4"}'), null],
    ["unreadable evidence", fact("{not json"), null],
    ["no fact", null, null],
    ["an array", [], null],
  ])("%s", (_, stored, expected) => {
    expect(lineageHintFromFact(stored)).toBe(expected);
  });

  it("finds the dataset's fact among the listed memory facts", async () => {
    const other = { scope: "lineage_graph_index", key: "ds_2", evidenceJson: '{"edgeCount":7}' };
    const sameKeyOtherScope = { scope: "mapping_validation", key: "ds_1", evidenceJson: '{"edgeCount":5}' };
    const call = vi.fn().mockResolvedValue([other, sameKeyOtherScope, fact('{"edgeCount":2}')]);
    await expect(loadLineageHint(call, "ds_1")).resolves.toBe("Lineage graph hint: 2 indexed edges.");
    expect(call.mock.calls).toEqual([["list_workspace_memory_facts", { limit: 200 }]]);
    await expect(loadLineageHint(vi.fn().mockResolvedValue([other]), "ds_1")).resolves.toBeNull();
  });

  it("a rejected listing means no hint, and no dataset means no call", async () => {
    const call = vi.fn().mockRejectedValue("knowledge base not ready");
    await expect(loadLineageHint(call, "ds_1")).resolves.toBeNull();
    const unused = vi.fn();
    await expect(loadLineageHint(unused, null)).resolves.toBeNull();
    expect(unused).not.toHaveBeenCalled();
  });
});

describe("catalog grounding", () => {
  const dataset = { id: "ds_1", name: "orders", layer: "silver", sinkUri: "s3://lake/orders" };
  it.each([
    [null, null, "Agent catalog grounding: no catalog dataset currently selected. Prefer stable table names from current schema and avoid ad hoc connection switching."],
    [dataset, null, "Agent catalog grounding: default to catalog dataset ID ds_1 (name=orders, layer=silver, sink_uri=s3://lake/orders). Use catalog IDs in reasoning and avoid ad hoc connection switching."],
    [dataset, "Lineage graph hint: 2 indexed edges.", "Agent catalog grounding: default to catalog dataset ID ds_1 (name=orders, layer=silver, sink_uri=s3://lake/orders). Use catalog IDs in reasoning and avoid ad hoc connection switching.\nLineage graph hint: 2 indexed edges."],
  ])("%#", (ds, hint, expected) => {
    expect(catalogGrounding(ds, hint)).toBe(expected);
  });
});
