import { describe, expect, it } from "vitest";
import { templateFor } from "./templates";
import { STARTER_SPEC } from "./workspaceRules";

// The steps saving refuses by the back end's node rule: a curated_table output with no sink_uri.
const refusedSteps = (text: string) =>
  (JSON.parse(text).nodes as Record<string, unknown>[])
    .filter((n) => String(n.output_kind ?? "").trim().toLowerCase() === "curated_table" && !String(n.sink_uri ?? "").trim())
    .map((n) => n.id);

describe("documents a new pipeline starts from", () => {
  it("the starter and the templates, with and without a matched target, save", () => {
    const bronze = { datasetId: "ds_orders", name: "orders", layer: "bronze" };
    const silver = { datasetId: "ds_orders_silver", name: "orders", layer: "silver" };
    const documents = [STARTER_SPEC, templateFor(bronze, [bronze]).spec, templateFor(bronze, [bronze, silver]).spec];
    for (const text of documents) expect(refusedSteps(text)).toEqual([]);
    expect(JSON.parse(documents[2]).nodes[3].dataset_id).toBe("ds_orders_silver");
  });
});
