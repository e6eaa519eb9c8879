import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { CatalogScreen } from "./CatalogScreen";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  localStorage.clear();
});

const overview = { connections: [{ profile_id: "p1", label: "Sales warehouse" }], layers: [{ layer: "bronze", count: 1, sample: [{ dataset_id: "ds_orders", sink_uri: "s3://l/orders" }] }], pipelines: [], contracts: { total: 0 }, next_action: "register_silver_or_gold_target", next_action_hint: "Register a silver target." };

describe("catalog through the shell", () => {
  it("opens a dataset with its detail and lineage, and records the lineage index fact", async () => {
    const { calls } = installFakeShell({
      list_catalog_datasets: [{ datasetId: "ds_orders", name: "orders", layer: "bronze", sinkUri: "s3://l/orders" }],
      get_lakehouse_overview: overview,
      get_catalog_dataset_detail: { dataset: { datasetId: "ds_orders", name: "orders", layer: "bronze", sinkUri: "s3://l/orders" }, assets: [{ asset_id: "a1", sink_uri: "s3://l/orders", table_format: "iceberg" }], promotions: [{ fromZone: "bronze", toZone: "silver", note: "first" }], snapshots: [] },
      list_column_lineage_events: [{ column_name: "amount", edge_kind: "promotion", transform_kind: null, payload_json: "{}" }],
      upsert_workspace_memory_fact: {},
    });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    expect(page.host.textContent).toContain("Catalog · 1 dataset · 0 pipelines · 0 contracts");
    expect(buttonNamed(page.host, "Auto-discover from Sales warehouse")).toBeDefined();
    await click(page.host.querySelector('[aria-label="Catalog datasets"] button'));
    await settle();
    const detail = page.host.querySelector('[aria-label="Dataset detail"]')!;
    expect(detail.textContent).toContain("bronze → silver · first");
    expect(page.host.querySelector('[aria-label="Column lineage"]')!.textContent).toContain("amount · promotion n/a");
    const fact = calls("upsert_workspace_memory_fact")[0] as { input: { scope: string; key: string; valueText: string } };
    expect(fact.input).toMatchObject({ scope: "lineage_graph_index", key: "ds_orders", valueText: "edge_count=1" });
  });

  it("shows the empty catalog's way forward without a connection", async () => {
    installFakeShell({ list_catalog_datasets: [], get_lakehouse_overview: { ...overview, connections: [], next_action: "add_connection" } });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    expect(page.host.textContent).toContain("No datasets yet");
    expect(page.host.textContent).toContain("Datasets register against an active connection.");
    expect(buttonNamed(page.host, "Open Sources")).toBeDefined();
  });
});
