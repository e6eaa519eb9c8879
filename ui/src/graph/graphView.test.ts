import { describe, expect, it } from "vitest";
import { asGraphView, catalogOnly } from "./graphView";

describe("catalogOnly", () => {
  it("boxes every node and every unlisted edge end, keeps kinds apart and labels links by kind", () => {
    const view = asGraphView({
      nodes: [
        { node: { kind: "dataset", id: "orders" }, label: "Orders", attributes: { layer: "bronze" } },
        { node: { kind: "pipeline", id: "orders" }, label: "", attributes: null },
      ],
      edges: [
        { kind: "writes", from: { kind: "pipeline", id: "orders" }, to: { kind: "dataset", id: "orders" }, weight: null, payload: null },
        { kind: "promotion", from: { kind: "dataset", id: "orders" }, to: { kind: "dataset", id: "orders_silver" }, weight: null, payload: null },
        { kind: "broken", from: null, to: { kind: "dataset", id: "x" }, weight: null, payload: null },
      ],
    });
    expect(catalogOnly(view)).toEqual({
      tables: [
        { id: "dataset:orders", label: "Orders", columns: ["dataset", "bronze"] },
        { id: "pipeline:orders", label: "orders", columns: ["pipeline"] },
        { id: "dataset:orders_silver", label: "orders_silver", columns: ["dataset"] },
      ],
      links: [
        { from: "pipeline:orders", to: "dataset:orders", label: "writes", inferred: false },
        { from: "dataset:orders", to: "dataset:orders_silver", label: "promotion", inferred: false },
      ],
    });
  });
});
