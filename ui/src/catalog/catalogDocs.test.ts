import { describe, expect, it } from "vitest";
import { datasetFormError, datasetRecord, filterLineage, gateProposal, layerOf, lineageFact, mappingSpec, newDatasetId, nextActionLink, planeSteps, planeSummary, provisionInput, registrationSummary } from "./catalogDocs";

describe("catalog documents", () => {
  it.each([
    ["Orders (EU)", "ds_orders_eu"],
    ["orders", "ds_orders"],
    ["Sales 2024 / Q1", "ds_sales_2024_q1"],
  ])("a new dataset named %j gets the id %s", (name, id) => {
    expect(newDatasetId(name)).toBe(id);
  });

  it("reads layers trimmed and lower-cased; builds new records as bronze version 1 and refuses a missing sink", () => {
    expect(layerOf("  Silver ")?.description).toBe("Cleaned, contract-bound. Business-safe consumption.");
    expect(layerOf("platinum")).toBeNull();
    expect(datasetRecord({ name: "Orders", sinkUri: "s3://lake/orders", owner: " " }, "ds_orders")).toMatchObject({ datasetId: "ds_orders", layer: "bronze", version: 1, owner: null });
    expect(datasetRecord({ name: "X", sinkUri: "s3://x" }, "ds_x", { version: 4, schemaHash: "h" })).toMatchObject({ version: 4, schemaHash: "h" });
    expect(datasetFormError({ name: "Orders", sinkUri: "  " })).toBe("Name and sink URI are required.");
  });

  it("marks the data-plane steps around the next action and words the summary", () => {
    expect(planeSteps("register_bronze_dataset").map((s) => s.state)).toEqual(["done", "done", "current", "upcoming", "upcoming", "upcoming"]);
    expect(planeSteps("all_set").every((s) => s.state === "done")).toBe(true);
    expect(planeSummary([1, 0, 0], 1, 2)).toBe("Catalog · 1 dataset · 1 pipeline · 2 contracts");
    expect(nextActionLink("register_bronze_dataset", false)).toEqual({ own: "connect_first" });
    expect(nextActionLink("author_contract", true)).toEqual({ phase: "quality", label: "Open Govern" });
    expect(registrationSummary({ registered: [{}, {}], already_present: 3, errors: ["x"] })).toEqual({ text: "Registered 2 new bronze datasets · 3 already in catalog · 1 failed.", tone: "warn" });
    expect(registrationSummary({ registered: [{}], already_present: 0, errors: [] })).toEqual({ text: "Registered 1 new bronze dataset.", tone: "ok" });
  });

  it("leaves out transforms, merge keys and the watermark that name columns the source lacks", () => {
    const full = mappingSpec({ source: "ds_a", target: "ds_b" });
    expect(full).toMatchObject({ mapping_id: "map_ds_a_to_ds_b", transforms: [{ column: "updated_at" }, { column: "country" }], merge: { keys: ["id"], watermark_column: "updated_at" }, quarantine: { mode: "off" } });
    const narrow = mappingSpec({ source: "ds_a", target: "ds_b", sourceColumns: ["ID", "amount"], quarantineSink: "s3://q" });
    expect(narrow).toMatchObject({ transforms: [], merge: { keys: ["id"], watermark_column: null }, quarantine: { mode: "reject_row", sink_uri: "s3://q" } });
    expect(mappingSpec({ source: "a", target: "b", sourceColumns: ["country"] })).toMatchObject({ transforms: [{ column: "country" }], merge: { keys: [] } });
  });

  it.each([
    ["pass", "", "medium", 70, true],
    ["fail", "", "high", 88, false],
    ["fail", "signed off by the owner", "high", 88, true],
  ])("a gate with status %s and override %j is a %s-risk proposal that allows finalizing: %s", (status, overrideReason, risk, priority, allowed) => {
    const p = gateProposal({ promotionId: "pr_1", status, overrideReason, evidenceIds: " e1, ,e2 " }, 1700000000000);
    expect(p).toMatchObject({ requestId: "catalog:dq_gate:1700000000000", kind: "dq_gate", title: "DQ gate: pr_1", riskTier: risk, priority });
    expect(JSON.parse(p.afterPreviewJson as string)).toEqual({ finalize_allowed: allowed, evidence_linked: true });
    expect(JSON.parse(p.proposedJson as string).dq_gate).toMatchObject({ rule_pack: "core_integrity_pack", evidence_ids: ["e1", "e2"] });
  });

  it("filters lineage by column, kind or payload without regard to case, and indexes at most 24 kinds", () => {
    const events = [
      { column_name: "amount", edge_kind: "promotion", payload_json: "{}" },
      { column_name: "id", edge_kind: "derived", payload_json: '{"expr":"UPPER(Region)"}' },
    ];
    expect(filterLineage(events, "")).toHaveLength(2);
    expect(filterLineage(events, "region")).toEqual([events[1]]);
    expect(filterLineage(events, "PROMO")).toEqual([events[0]]);
    const many = Array.from({ length: 30 }, (_, i) => ({ edge_kind: `k${i}` }));
    const fact = lineageFact("ds_1", many, 0).input;
    expect(fact).toMatchObject({ scope: "lineage_graph_index", key: "ds_1", valueText: "edge_count=30", decidedBy: "catalog.lineage_graph_v1" });
    expect(JSON.parse(fact.evidenceJson).edgeKinds).toHaveLength(24);
  });
});

describe("provisionInput", () => {
  it.each([
    ["typed zones trimmed, empties dropped", " s3://lake/ ", " sales ", " bronze, ,gold ", ["bronze", "gold"]],
    ["no zones leaves the back end's default", "s3://lake", "sales", "  ", []],
  ])("%s", (_name, baseUri, datasetPrefix, zones, expected) => {
    expect(provisionInput({ baseUri, datasetPrefix, zones }, 7)).toEqual({ requestId: "catalog:lake_provision:7", baseUri: baseUri.trim(), datasetPrefix: datasetPrefix.trim(), zones: expected });
  });
});
