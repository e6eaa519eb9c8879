import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, typeInto, type Mounted } from "../testing/mount";
import { CatalogScreen } from "./CatalogScreen";
import { EngineCapabilities, ProvisionLake } from "./LakeTools";
import { GlueSection, LineageSection, SemanticSection } from "./OtherSections";
import { gateText } from "./promotionGates";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  localStorage.clear();
  activeConnection.value = null;
});

const overview = { connections: [{ profile_id: "p1", label: "Sales warehouse" }], layers: [{ layer: "bronze", count: 1, sample: [{ dataset_id: "ds_orders", sink_uri: "s3://l/orders" }] }], pipelines: [], contracts: { total: 0 }, next_action: "register_silver_or_gold_target", next_action_hint: "Register a silver target." };

describe("catalog through the shell", () => {
  it("opens a dataset with its detail and lineage, and records the lineage index fact", async () => {
    const { calls } = installFakeShell({
      list_catalog_datasets: [{ datasetId: "ds_orders", name: "orders", layer: "bronze", sinkUri: "s3://l/orders" }],
      get_lakehouse_overview: overview,
      get_catalog_dataset_detail: { dataset: { datasetId: "ds_orders", name: "orders", layer: "bronze", sinkUri: "s3://l/orders" }, assets: [{ asset_id: "a1", sink_uri: "s3://l/orders", table_format: "iceberg" }], promotions: [{ promotionId: "promo_ds_orders", datasetId: "ds_orders", fromZone: "bronze", toZone: "silver", note: "first", createdAt: "2026-12-01 10:00:00" }], snapshots: [] },
      list_column_lineage_events: [{ column_name: "amount", edge_kind: "promotion", transform_kind: null, payload_json: "{}" }],
      upsert_workspace_memory_fact: {},
      list_lakehouse_catalog_configs: [{ name: "glue_prod", kind: "glue" }],
    });
    // Registration reads the engine the record names, not the connection saved last.
    activeConnection.set({ ...NO_SESSION, label: "/data/orders", epoch: 1 });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    expect(page.host.textContent).toContain("Catalog · 1 dataset · 0 pipelines · 0 contracts");
    expect(buttonNamed(page.host, "Auto-discover from /data/orders")).toBeDefined();
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "Sales warehouse", epoch: 2 }));
    expect(buttonNamed(page.host, "Auto-discover from Sales warehouse")).toBeDefined();
    await click(page.host.querySelector('[aria-label="Catalog datasets"] button'));
    await settle();
    const detail = page.host.querySelector('[aria-label="Dataset detail"]')!;
    expect(detail.textContent).toContain("bronze → silver · first");
    expect(page.host.querySelector('[aria-label="Column lineage"]')!.textContent).toContain("amount · promotion n/a");
    const fact = calls("upsert_workspace_memory_fact")[0] as { input: { scope: string; key: string; valueText: string } };
    expect(fact.input).toMatchObject({ scope: "lineage_graph_index", key: "ds_orders", valueText: "edge_count=1" });
    await click(buttonNamed(detail, "Publish…"));
    await settle();
    expect(page.host.querySelector('[role="dialog"]')!.getAttribute("aria-label")).toBe("Publish a1 to lakehouse");
    expect(calls("list_lakehouse_catalog_configs")).toEqual([{ workspaceId: "default" }]);
  });

  it("proposes no mapping from columns read while another engine was installed", async () => {
    const schema = heldAnswers();
    const orders = { datasetId: "ds_orders", name: "orders", layer: "bronze", sinkUri: "s3://l/orders" };
    const { calls } = installFakeShell({
      list_catalog_datasets: [orders],
      get_lakehouse_overview: overview,
      get_catalog_dataset_detail: { dataset: orders, assets: [], promotions: [], snapshots: [] },
      list_column_lineage_events: [],
      upsert_workspace_memory_fact: {},
      get_schema_info: schema.answer,
      enqueue_unified_proposal: {},
    });
    activeConnection.set({ ...NO_SESSION, epoch: 1 });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await click(page.host.querySelector('[aria-label="Catalog datasets"] button'));
    await settle();
    const detail = () => page!.host.querySelector('[aria-label="Dataset detail"]')!;
    const propose = () => click(buttonNamed(detail(), "Propose mapping"));
    const folderColumns = { tables: [{ name: "orders", columns: [{ name: "id" }, { name: "updated_at" }] }] };
    await propose();
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 2 }));
    await schema.release(0, folderColumns);
    await settle();
    expect(calls("enqueue_unified_proposal")).toEqual([]);
    expect(page.host.textContent).toContain("The active engine changed while its columns were read; propose the mapping again.");
    // Asked again under the server, its own columns go.
    await propose();
    await schema.release(1, { tables: [{ name: "orders", columns: [{ name: "id" }] }] });
    await settle();
    const [sent] = calls("enqueue_unified_proposal") as { input: { proposedJson: string } }[];
    expect(JSON.parse(sent.input.proposedJson).merge).toMatchObject({ keys: ["id"], watermark_column: null });
  });

  it("shows the dataset opened last when the one opened before answers after it", async () => {
    const details = heldAnswers();
    const dataset = (id: string) => ({ datasetId: id, name: id, layer: "bronze" });
    installFakeShell({
      list_catalog_datasets: [dataset("ds_first"), dataset("ds_second")],
      get_lakehouse_overview: overview,
      get_catalog_dataset_detail: details.answer,
      list_column_lineage_events: [],
      upsert_workspace_memory_fact: {},
    });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await click(buttonNamed(page.host, "ds_first"));
    await click(buttonNamed(page.host, "ds_second"));
    await details.release(1, { dataset: dataset("ds_second"), promotions: [{ fromZone: "bronze", toZone: "silver", note: "second's" }] });
    await details.release(0, { dataset: dataset("ds_first"), promotions: [{ fromZone: "bronze", toZone: "silver", note: "first's" }] });
    await settle();
    expect(page.host.querySelector('[aria-label="Dataset detail"]')!.textContent).toContain("bronze → silver · second's");
  });

  it("reads the dataset list once per visit, a layer's list only when filtered, and both (with the frame's list) after a change", async () => {
    const rows = [{ datasetId: "ds_orders", name: "orders", layer: "bronze" }, { datasetId: "ds_sales", name: "sales", layer: "silver" }];
    const { calls } = installFakeShell({
      list_catalog_datasets: (a: { layer: string | null }) => rows.filter((r) => !a.layer || r.layer === a.layer),
      get_lakehouse_overview: overview,
      auto_register_bronze_from_active_engine: { registered: [], already_present: 1, errors: [] },
    });
    activeConnection.set({ ...NO_SESSION, label: "Sales warehouse", epoch: 1 });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    for (const section of ["Semantic", "Lineage", "Datasets"]) {
      await click(buttonNamed(page.host.querySelector(".catalog-nav")!, section));
      await settle();
    }
    const shown = () => [...page!.host.querySelectorAll('[aria-label="Catalog datasets"] strong')].map((e) => e.textContent);
    expect(shown()).toEqual(["orders", "sales"]);
    expect(calls("list_catalog_datasets")).toEqual([{ limit: 200, layer: null }]);
    const select = page.host.querySelector<HTMLSelectElement>(".section-head select")!;
    await act(async () => {
      select.value = "silver";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(shown()).toEqual(["sales"]);
    await click(buttonNamed(page.host, "Auto-discover from Sales warehouse"));
    await settle();
    // The section's two lists, and the frame's own list once.
    expect(calls("list_catalog_datasets").slice(1)).toEqual(expect.arrayContaining([{ limit: 200, layer: "silver" }, { limit: 200, layer: null }, { limit: 300 }]));
    expect(calls("list_catalog_datasets")).toHaveLength(5);
    expect(shown()).toEqual(["sales"]);
  });

  it("shows the empty catalog's way forward without a connection", async () => {
    installFakeShell({ list_catalog_datasets: [], get_lakehouse_overview: { ...overview, connections: [], next_action: "add_connection" } });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    expect(page.host.textContent).toContain("No datasets yet");
    expect(page.host.textContent).toContain("Datasets register against an active connection.");
    expect(buttonNamed(page.host, "Open Sources")).toBeDefined();
  });
});

describe("a dataset's promotions", () => {
  type Stored = { promotionId: string; datasetId: string; fromZone: string; toZone: string; fromAssetId?: string | null; toAssetId?: string | null; note?: string | null; createdAt?: string };
  type Fact = { scope: string; key: string; evidenceJson: string; updatedAt: string };
  const orders = { datasetId: "ds_orders", name: "orders", layer: "bronze", sinkUri: "s3://l/orders" };
  // A store of promotions that refuses, as the back end does, a new one under a taken id, and
  // finalizes only a recorded promotion whose gate was approved after it was recorded.
  function promotionShell(stored: Stored[], read: () => void = () => {}, facts: Fact[] = []) {
    let second = 0;
    const at = () => `2026-12-01 10:00:${String(++second).padStart(2, "0")}`;
    return installFakeShell({
      list_catalog_datasets: [orders, { ...orders, datasetId: "ds_sales", name: "sales" }],
      get_lakehouse_overview: overview,
      get_catalog_dataset_detail: ({ datasetId }: { datasetId: string }) => ({ dataset: { ...orders, datasetId, name: datasetId }, assets: [{ asset_id: "a1" }], promotions: stored.filter((p) => p.datasetId === datasetId) }),
      list_column_lineage_events: [],
      upsert_workspace_memory_fact: {},
      list_workspace_memory_facts: () => facts,
      enqueue_unified_proposal: {},
      list_catalog_zone_promotions: ({ datasetId }: { datasetId?: string }) => (read(), stored.filter((p) => !datasetId || p.datasetId === datasetId)),
      upsert_catalog_zone_promotion: ({ input, create }: { input: Stored; create?: boolean }) => {
        const held = stored.findIndex((p) => p.promotionId === input.promotionId);
        if (held >= 0 && create) throw `${input.promotionId} is already used by another promotion.`;
        if (held >= 0) stored[held] = { ...input, createdAt: stored[held].createdAt };
        else stored.push({ ...input, createdAt: at() });
        return input;
      },
      finalize_zone_promotion: ({ input }: { input: { promotionId: string; toAssetId: string | null } }) => {
        const promotion = stored.find((p) => p.promotionId === input.promotionId);
        if (!promotion) throw `Unknown promotion ${input.promotionId}`;
        const gate = facts.find((f) => f.key === input.promotionId);
        if (!gate || gate.updatedAt < promotion.createdAt!) throw `Promotion ${input.promotionId} is blocked by DQ gate (status=unknown).`;
        if (input.toAssetId === promotion.fromAssetId) throw `toAssetId ${input.toAssetId} names the source asset or an asset of another dataset`;
        promotion.toAssetId = input.toAssetId ?? `${promotion.datasetId}_${promotion.toZone}_promoted`;
        return { asset_id: promotion.toAssetId };
      },
    });
  }
  const detail = () => page!.host.querySelector('[aria-label="Dataset detail"]')!;
  const promoField = (label: string) => detail().querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
  const open = async (name: string) => {
    await click(buttonNamed(page!.host.querySelector('[aria-label="Catalog datasets"]')!, name));
    await settle();
  };
  const press = async (label: string) => {
    await click(buttonNamed(detail(), label));
    await settle();
  };
  const record = () => press("Record promotion");
  // The recorded promotions the form lists, each as its line, and choosing one by its id.
  const listed = () => [...detail().querySelectorAll('[aria-label="Recorded promotions"] label')].map((l) => l.textContent!.trim());
  const choose = async (id: string) => {
    const row = [...detail().querySelectorAll('[aria-label="Recorded promotions"] label')].find((l) => l.querySelector(".mono")?.textContent === id)!;
    await click(row.querySelector("input"));
    await settle();
  };
  const said = () => page!.host.querySelector('.catalog-section > [role="status"]')?.textContent;

  it.each([
    ["the first promotion takes the derived id", [], null, { id: "promo_ds_orders" }],
    ["a second promotion takes the first free suffix", [{ promotionId: "promo_ds_orders", datasetId: "ds_orders", fromZone: "bronze", toZone: "silver" }], null, { id: "promo_ds_orders_2" }],
    ["a typed id another promotion holds is refused", [{ promotionId: "gold_push", datasetId: "ds_sales", fromZone: "silver", toZone: "gold" }], "gold_push", { refused: "gold_push is already used by the promotion of ds_sales from silver to gold." }],
  ])("%s", async (_case, existing, typed, expected) => {
    const stored: Stored[] = [...existing];
    const { calls } = promotionShell(stored);
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await open("orders");
    // A new promotion's id is given when Record makes it, not before.
    expect(promoField("Promotion id").value).toBe("");
    if (typed) await typeInto(promoField("Promotion id"), typed);
    await typeInto(promoField("From zone"), "silver");
    await typeInto(promoField("To zone"), "gold");
    await record();
    if ("id" in expected) {
      expect(calls("upsert_catalog_zone_promotion")).toMatchObject([{ input: { promotionId: expected.id, fromZone: "silver", toZone: "gold", fromAssetId: "a1", toAssetId: null }, create: true }]);
      expect(stored).toHaveLength(existing.length + 1);
      expect(promoField("Promotion id").value).toBe(expected.id);
    } else {
      expect(said()).toBe(expected.refused);
      expect(calls("upsert_catalog_zone_promotion")).toEqual([]);
    }
  });

  it("a failed read of the promotions refuses the record and sends nothing", async () => {
    let fail = false;
    const { calls } = promotionShell([], () => {
      if (fail) throw "Knowledge base not initialized";
    });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await open("orders");
    fail = true;
    await record();
    expect(said()).toBe("Knowledge base not initialized");
    expect(calls("upsert_catalog_zone_promotion")).toEqual([]);
  });

  it("recording again edits the promotion recorded, between other zones makes another, and each dataset has its own form", async () => {
    const stored: Stored[] = [];
    const { calls } = promotionShell(stored);
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await open("orders");
    await record();
    await typeInto(promoField("Note"), "nightly");
    await record();
    await typeInto(promoField("From zone"), "silver");
    await typeInto(promoField("To zone"), "gold");
    await record();
    expect(stored.map((p) => [p.promotionId, p.fromZone, p.toZone, p.note])).toEqual([["promo_ds_orders", "bronze", "silver", "nightly"], ["promo_ds_orders_2", "silver", "gold", "nightly"]]);
    expect(calls("upsert_catalog_zone_promotion").map((c) => (c as { create?: boolean }).create ?? false)).toEqual([true, false, true]);
    // The gate is proposed for the promotion chosen, the one recorded last until another is chosen.
    await press("Propose gate");
    await choose("promo_ds_orders");
    await press("Propose gate");
    expect(calls("enqueue_unified_proposal").map((c) => (c as { input: { title: string } }).input.title)).toEqual(["DQ gate: promo_ds_orders_2", "DQ gate: promo_ds_orders"]);
    // Each names what its promotion promotes as stored, which the back end checks before approving it.
    const gated = calls("enqueue_unified_proposal").map((c) => JSON.parse((c as { input: { proposedJson: string } }).input.proposedJson).promotion);
    expect(gated).toEqual([
      { dataset_id: "ds_orders", from_zone: "silver", to_zone: "gold", from_asset_id: "a1" },
      { dataset_id: "ds_orders", from_zone: "bronze", to_zone: "silver", from_asset_id: "a1" },
    ]);

    await open("ds_sales");
    expect([promoField("Promotion id").value, listed()]).toEqual(["", ["New promotion"]]);
  });

  it("finalizes the promotion recorded before its gate was approved away from the Catalog, with the target the back end accepts", async () => {
    const stored: Stored[] = [];
    const facts: Fact[] = [];
    const { calls } = promotionShell(stored, () => {}, facts);
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await open("orders");
    await record();
    await press("Propose gate");
    expect(calls("enqueue_unified_proposal")).toMatchObject([{ input: { title: "DQ gate: promo_ds_orders" } }]);
    // Off to Decisions, where the gate is approved; then back.
    page.unmount();
    facts.push({ scope: "dq_gate_evidence", key: "promo_ds_orders", evidenceJson: JSON.stringify({ proposalId: 7, validated: { status: "pass", evidence_count: 1 } }), updatedAt: "2026-12-01 10:05:00" });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await open("orders");
    expect(listed()).toEqual(["promo_ds_orders · bronze → silver · gate approved (pass)", "New promotion"]);
    // Nothing acts on a promotion until one is chosen; the target is left to the back end.
    expect([buttonNamed(detail(), "Finalize")!.disabled, buttonNamed(detail(), "Propose gate")!.disabled, promoField("Promotion id").value, promoField("To asset id").value]).toEqual([true, true, "", ""]);
    await choose("promo_ds_orders");
    await press("Finalize");
    expect(said()).toBe("Promotion finalized.");
    expect(calls("finalize_zone_promotion")).toMatchObject([{ input: { promotionId: "promo_ds_orders", toAssetId: null } }]);
    expect(listed()[0]).toBe("promo_ds_orders · bronze → silver · gate approved (pass) · to asset ds_orders_silver_promoted");
  });
});

describe("a recorded promotion's gate", () => {
  const promotion = { promotionId: "promo_ds_orders", datasetId: "ds_orders", fromZone: "bronze", toZone: "silver", fromAssetId: "a1", createdAt: "2026-12-01 10:00:00" };
  const gatedFor = (changes: Record<string, unknown>) => JSON.stringify({ validated: { status: "pass", evidence_count: 1 }, promotion: { dataset_id: "ds_orders", from_zone: "bronze", to_zone: "silver", from_asset_id: "a1", ...changes } });
  const forAnother = "gate approved for what this promotion promoted before its last change: propose it again";
  const fact = (updatedAt: string, evidenceJson = '{"validated":{"status":"pass","evidence_count":1}}') => ({ scope: "dq_gate_evidence", key: "promo_ds_orders", evidenceJson, updatedAt });
  const others = (n: number) => Array.from({ length: n }, (_, i) => ({ scope: "lineage_graph_index", key: `ds_${i}`, evidenceJson: "{}", updatedAt: "2026-12-02 00:00:00" }));
  it.each([
    ["approved after it was recorded", [fact("2026-12-01 10:00:00")], "gate approved (pass)"],
    ["approved with another outcome", [fact("2026-12-01 11:00:00", '{"validated":{"status":"fail","evidence_count":2}}')], "gate approved (fail)"],
    ["approved without evidence ids", [fact("2026-12-01 11:00:00", '{"validated":{"status":"pass","evidence_count":0}}')], "gate approved (pass, no evidence)"],
    ["approved with evidence that does not read", [fact("2026-12-01 11:00:00", "not json")], "gate approved (unknown, no evidence)"],
    ["approved before it was recorded (an earlier holder of the id)", [fact("2026-12-01 09:59:59")], "gate approved before this promotion was recorded: propose it again"],
    ["approved for it as recorded", [fact("2026-12-01 10:00:00", gatedFor({}))], "gate approved (pass)"],
    ["approved in the same second for another source asset", [fact("2026-12-01 10:00:00", gatedFor({ from_asset_id: "a0" }))], forAnother],
    ["approved in the same second for other zones", [fact("2026-12-01 10:00:00", gatedFor({ to_zone: "gold" }))], forAnother],
    ["approved while no promotion held the id", [fact("2026-12-01 10:00:00", '{"validated":{"status":"pass","evidence_count":1},"promotion":null}')], forAnother],
    ["never approved", others(3), "no gate approved"],
    ["not among a full read", others(500), "gate not among the 500 newest memory facts"],
    ["unread", "Knowledge base not initialized", "gate unknown: Knowledge base not initialized"],
  ] as const)("%s", (_case, facts, text) => {
    expect(gateText(promotion, typeof facts === "string" ? facts : [...facts])).toBe(text);
  });
});

describe("the dataset editor's ids", () => {
  const sales = { datasetId: "ds_sales", name: "sales", layer: "silver", sinkUri: "s3://l/sales", owner: "ann", version: 3, schemaHash: "h1" };
  const field = (label: string) => [...page!.host.querySelectorAll('[aria-label="Dataset editor"] label')].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;
  const registerSales = async () => {
    await click(buttonNamed(page!.host, "Register a dataset"));
    await typeInto(field("Name"), "Sales");
    await typeInto(field("Sink URI"), "s3://l/Sales");
    await click(buttonNamed(page!.host.querySelector('[aria-label="Dataset editor"]')!, "Save"));
  };

  it.each([
    ["a free id is the name's", () => null, "ds_sales"],
    ["an id another dataset holds moves to the first free suffix", (id: string) => (id === "ds_sales" || id === "ds_sales_2" ? { dataset: { ...sales, datasetId: id } } : null), "ds_sales_3"],
  ])("a new dataset: %s", async (_case, detail, id) => {
    const { calls } = installFakeShell({ list_catalog_datasets: [], get_lakehouse_overview: overview, get_catalog_dataset_detail: ({ datasetId }: { datasetId: string }) => detail(datasetId), upsert_catalog_dataset: {} });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await registerSales();
    expect(calls("upsert_catalog_dataset")).toMatchObject([{ dataset: { datasetId: id, name: "Sales", version: 1, schemaHash: null } }]);
  });

  it("a failed read of the id refuses the save with its error and sends nothing", async () => {
    const { calls } = installFakeShell({ list_catalog_datasets: [], get_lakehouse_overview: overview, get_catalog_dataset_detail: () => { throw "Knowledge base not initialized"; }, upsert_catalog_dataset: {} });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await registerSales();
    expect(calls("upsert_catalog_dataset")).toEqual([]);
    expect(page.host.querySelector('[aria-label="Dataset editor"] [role="alert"]')?.textContent).toBe("Knowledge base not initialized");
  });

  // The store moves a changed row one version past the version the edit read and refuses an edit
  // read before that, so each edit must carry the version of the row as it is stored.
  it("an edited dataset saves under its own id with its stored fields and the version it read, and is read again", async () => {
    let stored = { ...sales };
    const { bridge, calls } = installFakeShell({
      list_catalog_datasets: () => [stored],
      get_lakehouse_overview: overview,
      get_catalog_dataset_detail: () => ({ dataset: stored }),
      list_column_lineage_events: [],
      upsert_workspace_memory_fact: {},
      upsert_catalog_dataset: ({ dataset }: { dataset: typeof sales }) => (stored = { ...dataset, version: dataset.version + 1 }),
    });
    page = await mount(<CatalogScreen phase="model" onNavigate={() => {}} />);
    await click(page.host.querySelector('[aria-label="Catalog datasets"] button'));
    await settle();
    const edit = async (label: string, value: string) => {
      await click(buttonNamed(page!.host.querySelector('[aria-label="Dataset detail"]')!, "Edit"));
      await typeInto(field(label), value);
      await click(buttonNamed(page!.host.querySelector('[aria-label="Dataset editor"]')!, "Save"));
      await settle();
    };
    await edit("Name", "Sales");
    await edit("Owner", "bo");
    const order = (bridge.invoke as unknown as { mock: { calls: [string][] } }).mock.calls.map((c) => c[0]).filter((n) => n === "get_catalog_dataset_detail" || n === "upsert_catalog_dataset");
    // No id is looked up for an edit: the detail is read on opening and after each save.
    expect(order).toEqual(["get_catalog_dataset_detail", "upsert_catalog_dataset", "get_catalog_dataset_detail", "upsert_catalog_dataset", "get_catalog_dataset_detail"]);
    expect(calls("upsert_catalog_dataset")).toMatchObject([
      { dataset: { datasetId: "ds_sales", name: "Sales", version: 3, schemaHash: "h1", owner: "ann" } },
      { dataset: { datasetId: "ds_sales", name: "Sales", version: 4, schemaHash: "h1", owner: "bo" } },
    ]);
  });
});

describe("the Glue browser", () => {
  const targets = [
    { run_target_id: "local", kind: "local", name: "Local", config_json: "{}" },
    { run_target_id: "g1", kind: "aws_glue", name: "Glue prod", config_json: '{"region":"eu-west-1","job_name":"j","access_key_id":"AK","secret_access_key":"SK"}' },
  ];

  it("browses databases, tables and a description with the chosen target's configuration", async () => {
    const { calls } = installFakeShell({
      glue_catalog_feature_enabled: true,
      list_run_targets: targets,
      list_glue_databases: [{ name: "sales" }],
      list_glue_tables: [{ name: "orders", database: "sales" }],
      describe_glue_table: { summary: { name: "orders" }, columns: [{ name: "amount", data_type: "double" }], partition_keys: [], parameters: {} },
    });
    page = await mount(<GlueSection />);
    expect(page.host.querySelectorAll("option")).toHaveLength(1);
    await click(buttonNamed(page.host, "List databases"));
    await click(buttonNamed(page.host, "sales"));
    await click(buttonNamed(page.host, "orders"));
    const cfg = { region: "eu-west-1", access_key_id: "AK", secret_access_key: "SK" };
    expect(calls("list_glue_databases")).toEqual([{ cfg }]);
    expect(calls("list_glue_tables")).toEqual([{ cfg, database: "sales" }]);
    expect(calls("describe_glue_table")).toEqual([{ cfg, database: "sales", table: "orders" }]);
    expect(page.host.querySelector('[aria-label="Glue table"]')!.textContent).toContain("amount double");
  });

  it("shows a refused read and a target without a region, and says when there is no Glue target", async () => {
    const { calls } = installFakeShell({
      glue_catalog_feature_enabled: true,
      list_run_targets: [...targets, { run_target_id: "g2", kind: "aws_glue", name: "Glue draft", config_json: '{"job_name":"j"}' }],
      list_glue_databases: () => {
        throw "glue_auth_or_api: denied";
      },
    });
    page = await mount(<GlueSection />);
    await click(buttonNamed(page.host, "List databases"));
    expect(page.host.querySelector('[role="alert"]')!.textContent).toContain("glue_auth_or_api: denied");
    const select = page.host.querySelector("select")!;
    await act(async () => {
      select.value = "g2";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(buttonNamed(page.host, "List databases"));
    expect(page.host.querySelector('[role="alert"]')!.textContent).toBe("Glue draft has no region.");
    expect(calls("list_glue_databases")).toHaveLength(1);
    page.unmount();
    installFakeShell({ glue_catalog_feature_enabled: true, list_run_targets: targets.slice(0, 1) });
    page = await mount(<GlueSection />);
    expect(page.host.textContent).toContain("No AWS Glue run target yet.");
  });
});

describe("lake tools and lineage", () => {
  it("provisions the lake layout then refreshes the catalog; a refusal is shown and nothing refreshes", async () => {
    let refreshed = 0;
    let refuse = false;
    const { calls } = installFakeShell({
      lake_provision: () => {
        if (refuse) throw "invalid input: base uri";
        return { datasets: [] };
      },
    });
    page = await mount(<ProvisionLake onProvisioned={() => refreshed++} />);
    const inputs = page.host.querySelectorAll("input");
    const type = (el: HTMLInputElement, value: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      });
    expect(buttonNamed(page.host, "Provision")!.hasAttribute("disabled")).toBe(true);
    await type(inputs[0], "s3://lake");
    await type(inputs[1], "sales");
    await type(inputs[2], "bronze, silver");
    await click(buttonNamed(page.host, "Provision"));
    expect(calls("lake_provision")[0]).toMatchObject({ input: { baseUri: "s3://lake", datasetPrefix: "sales", zones: ["bronze", "silver"] } });
    expect(page.host.textContent).toContain("lake_provision completed — catalog refreshed.");
    expect(refreshed).toBe(1);
    refuse = true;
    await click(buttonNamed(page.host, "Provision"));
    expect(page.host.querySelector('[role="alert"]')!.textContent).toBe("invalid input: base uri");
    expect(refreshed).toBe(1);
  });

  it("lists the active engine's capabilities", async () => {
    installFakeShell({ probe_connector_capabilities: { capabilities: { supports_joins: true, supports_writes: false, name: "duckdb" } } });
    page = await mount(<EngineCapabilities />);
    await click(buttonNamed(page.host, "Probe again"));
    expect(page.host.querySelector('[aria-label="Engine capabilities"]')!.textContent).toBe("✓ supports joins✗ supports writes");
  });

  it("probes the capabilities again when another engine is installed, dropping the old engine's answer", async () => {
    const probes = heldAnswers();
    installFakeShell({ probe_connector_capabilities: probes.answer });
    activeConnection.set({ ...NO_SESSION, epoch: 1 });
    page = await mount(<EngineCapabilities />);
    const panel = page.host.querySelector("details")!;
    await act(async () => void (panel.open = true));
    await settle();
    expect(probes.calls()).toBe(1);
    await probes.release(0, { capabilities: { supports_joins: true } });
    const shown = () => page!.host.querySelector('[aria-label="Engine capabilities"]')?.textContent ?? null;
    expect(shown()).toBe("✓ supports joins");

    // Probe again, then an activation before that answer: the new engine is probed.
    await click(buttonNamed(page.host, "Probe again"));
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 2 }));
    expect([probes.calls(), shown()]).toEqual([3, null]);
    await probes.release(1, { capabilities: { supports_joins: true } });
    expect(shown()).toBeNull();
    await probes.release(2, { capabilities: { supports_writes: false } });
    expect(shown()).toBe("✗ supports writes");
  });

  // Each section reads the active engine's answer; one read is held until the test lets it go.
  it.each([
    ["Lineage reads the schema graph", "get_schema_graph", () => <LineageSection />, (summary: string) => ({ nodes: [], edges: [], summary }), (host: HTMLElement) => host.querySelector(".catalog-section > p")?.textContent ?? null],
    ["Semantic reads the session's signature", "get_analytical_session", () => <SemanticSection datasets={[]} />, (summary: string) => ({ schemaSignature: summary }), (host: HTMLElement) => host.querySelector(".catalog-section .mono")?.textContent ?? null],
  ])("%s again on every install and drops the answer read before it", async (_case, command, section, answer, shown) => {
    const held = heldAnswers();
    installFakeShell({ get_schema_graph: { nodes: [], edges: [] }, get_catalog_graph: { nodes: [], edges: [] }, list_pipeline_evidence_snapshots: [], get_semantic_model_for_signature: null, get_semantic_model: null, [command]: held.answer });
    activeConnection.set({ ...NO_SESSION, epoch: 1 });
    page = await mount(section());
    await held.release(0, answer("folder"));
    expect(shown(page.host)).toBe("folder");
    // A read under the folder still out when the server is installed, then the server's read.
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 2 }));
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 3 }));
    expect(held.calls()).toBe(3);
    await held.release(2, answer("server"));
    await held.release(1, answer("folder again"));
    expect(shown(page.host)).toBe("server");
  });

  it("lists evidence snapshots under the graphs, and an empty list says so", async () => {
    const { calls } = installFakeShell({
      get_schema_graph: { nodes: [], edges: [] },
      get_catalog_graph: { nodes: [], edges: [] },
      list_pipeline_evidence_snapshots: [{ snapshot_id: "s1", surface: "ask", query: "top customers", created_at: "2026-12-01" }],
    });
    page = await mount(<LineageSection />);
    expect(calls("list_pipeline_evidence_snapshots")).toEqual([{ limit: 50, surface: null }]);
    expect(page.host.querySelector('[aria-label="Evidence snapshots"]')!.textContent).toBe("ask · top customers · 2026-12-01");
    expect(page.host.textContent).toContain("No catalog entries connected.");
  });
});
