import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { dashboardLook, DEFAULT_LOOK, profileName } from "../appearance/styleProfiles";
import { askStore, EMPTY_ASK } from "../ask/askState";
import { catalogListing, refreshCatalogListing } from "../catalog/catalogListing";
import { emitPageEvent, recordCallsWith } from "../bridge";
import { traceStore } from "../inspector/traceStore";
import { activity } from "../progress/activity";
import { activeConnection } from "../sources/activeConnection";
import { installFakeShell, removeFakeShell, type Answers } from "../testing/fakeShell";
import { buttonNamed, click, mount, press, settle, type Mounted } from "../testing/mount";

let page: Mounted | null = null;

// SQL Lab loads in its own chunk, which can take seconds on a busy machine.
const LAZY_SCREEN_TIMEOUT_MS = 30_000;

// The SQL in SQL Lab's editor, once its lazily loaded screen is shown (the plain text area or
// CodeMirror, whichever is up).
async function sqlShown(): Promise<string | undefined> {
  for (let i = 0; i < 1000 && !document.querySelector('[aria-label="SQL editor"]'); i++) await act(async () => new Promise((r) => setTimeout(r, 20)));
  const editor = document.querySelector('[aria-label="SQL editor"]');
  return editor instanceof HTMLTextAreaElement ? editor.value : editor?.textContent ?? undefined;
}

const shell = (over: Answers = {}) =>
  installFakeShell({
    identity_list_providers: [{ id: "google", display_name: "Google", configured: false }],
    identity_current_session: null,
    list_workspaces: [{ workspace_id: "ws_default", name: "Default", is_default: 1 }],
    get_active_workspace_id: "ws_default",
    get_user_identity: { display_name: null },
    get_analytical_session: { epoch: 1, activeProfileKey: null, activeLabel: null, tableNames: [] },
    ...over,
  });

beforeEach(() => {
  localStorage.setItem("zolan_first_run", "false");
  askStore.apply(() => EMPTY_ASK);
  catalogListing.apply(() => null);
  // An activation of an earlier test would mount its tables here.
  activeConnection.value = null;
  dashboardLook.set(DEFAULT_LOOK);
  traceStore.clear();
});
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  recordCallsWith(null);
  localStorage.clear();
});

const q = (sel: string) => document.querySelector(sel);

describe("the frame in the shell", () => {
  it("g opens the graph lens on the catalog's graph", async () => {
    const { calls } = shell({ get_catalog_graph: { nodes: [{ node: { kind: "dataset", id: "ds_orders" }, label: "orders", attributes: { layer: "bronze" } }], edges: [], summary: "1 dataset in the catalog" } });
    page = await mount(<App />);
    await press(document.body, { key: "g" });
    for (let i = 0; i < 100 && !q('[aria-label="Graph lens"] .graph-box'); i++) await settle();
    expect(q('[aria-label="Graph lens"]')?.textContent).toContain("1 dataset in the catalog");
    expect(calls("get_catalog_graph")).toHaveLength(1);
  });

  it("the data-setup drawer's catalog list follows tables registered after start", async () => {
    let datasets: unknown[] = [];
    shell({ list_catalog_datasets: () => datasets });
    page = await mount(<App />);
    const drawer = () => q(".data-setup")?.textContent ?? "";
    expect(drawer()).toContain("No tables yet. Connect data first.");
    datasets = [{ datasetId: "ds_orders", name: "orders", layer: "bronze" }];
    await act(() => refreshCatalogListing());
    expect(drawer()).not.toContain("No tables yet");
    expect(drawer()).toContain("orders");
  });

  it("reconnects the second saved profile (the only one with a secret) and shows its tables; the connection manager opened from Sources knows it is active; a table opens in Ask's SQL tab", async () => {
    let active = false;
    const { calls } = shell({
      list_connection_profiles: [
        { profile_id: "p1", profile_key: "pg_main", label: "Warehouse", provider: "postgres", has_secret: 0 },
        { profile_id: "p2", profile_key: "lake", label: "Lake", provider: "local", has_secret: 1 },
      ],
      activate_profile: () => {
        active = true;
        return { tables: ["orders", "customers"], engineKind: "local", profileKey: "lake", label: "Lake" };
      },
      get_analytical_session: () => ({ epoch: 2, activeProfileKey: active ? "lake" : null, activeLabel: active ? "Lake" : null, tableNames: active ? ["orders", "customers"] : [] }),
    });
    page = await mount(<App />);
    await settle();
    expect(calls("activate_profile")).toEqual([{ profileKey: "lake", workspaceId: "ws_default" }]);
    expect(q(".statusbar")?.textContent).toContain("Lake");
    expect(q(".source-row.active strong")?.textContent).toBe("Lake");
    await click([...document.querySelectorAll(".rail button")].find((b) => b.textContent?.includes("Sources")));
    for (let i = 0; i < 500 && !buttonNamed(document.body, "Connection Manager"); i++) await settle();
    await click(buttonNamed(document.body, "Connection Manager"));
    for (let i = 0; i < 500 && !buttonNamed(document.body, "Already active"); i++) await settle();
    expect(buttonNamed(document.body, "Already active")).toBeTruthy();
    await press(document.body, { key: "Escape" });
    const table = [...document.querySelectorAll(".data-setup .link")].find((b) => b.textContent === "customers");
    await click(table);
    expect(await sqlShown()).toBe("SELECT * FROM customers LIMIT 100;");
    expect(JSON.parse(localStorage.getItem("zolan_catalog_recent")!)).toEqual(["table:customers"]);
  }, LAZY_SCREEN_TIMEOUT_MS);

  it.each([
    ["an empty workspace", [], true],
    ["a workspace with a catalogued table", [{ datasetId: "ds_orders", name: "orders", layer: "bronze" }], false],
  ])("Sources, Dashboards, Monitor and Decisions in %s", async (_case, datasets, drawn) => {
    shell({ list_catalog_datasets: datasets, list_connection_profiles: [] });
    page = await mount(<App />);
    // The start-up reads are in once the onboarding of a workspace without tables opens.
    for (let i = 0; i < 500 && !q(".onboarding"); i++) await settle();
    await press(document.body, { key: "Escape" });
    if (!drawn) expect(q(".data-setup")?.textContent).toContain("orders");
    const texts = {
      Sources: "Add a source to start using your data.",
      Dashboards: "No data yet. Connect a source, then build a dashboard.",
      Monitor: "No runs yet. Connect data and run something to see health here.",
      Decisions: "No decisions yet. Varnoth will ask for review when an action needs approval.",
    };
    for (const [label, text] of Object.entries(texts)) {
      await click([...document.querySelectorAll(".rail button")].find((b) => b.textContent?.includes(label)));
      for (let i = 0; i < 500 && q("main.canvas")?.textContent === "Loading…"; i++) await settle();
      expect(q("main.canvas > .empty-state")?.textContent ?? null, label).toBe(drawn ? text : null);
    }
  }, LAZY_SCREEN_TIMEOUT_MS);

  it("a recent source on Home opens the connection manager, as Manage does", async () => {
    shell({ list_connection_profiles: [{ profile_id: "p1", profile_key: "lake", label: "Lake", provider: "local", has_secret: 0 }] });
    page = await mount(<App />);
    for (const open of [() => q(".source-row"), () => buttonNamed(document, "Manage")]) {
      await click(open());
      for (let i = 0; i < 200 && !document.body.textContent?.includes("Connection Manager"); i++) await act(async () => new Promise((r) => setTimeout(r, 10)));
      expect(document.body.textContent).toContain("Connection Manager");
      expect(q('[data-phase="connect"]')).toBeNull();
      // Escape closes the dialog.
      press(document.activeElement ?? document.body, { key: "Escape" });
      await settle();
      expect(document.body.textContent).not.toContain("Connection Manager");
    }
  });

  it("Ctrl+J toggles the AI overlay outside Ask; a question asked there is shown as text in Ask", async () => {
    shell();
    page = await mount(<App />);
    press(document.body, { key: "j", ctrlKey: true });
    expect(q('[aria-label="Zolan AI"]')).not.toBeNull();
    const box = q(".ai-overlay textarea") as HTMLTextAreaElement;
    await act(async () => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      setValue.call(box, "<img src=x onerror=alert(1)> revenue?");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    press(box, { key: "Enter" });
    expect(q(".ai-overlay .message.user")?.textContent).toBe("<img src=x onerror=alert(1)> revenue?");
    expect(q(".ai-overlay img")).toBeNull();
    press(document.body, { key: "j", ctrlKey: true });
    expect(q('[aria-label="Zolan AI"]')).toBeNull();

    press(document.body, { key: "j", ctrlKey: true });
    press(document.body, { key: "3", ctrlKey: true });
    expect(q('[aria-label="Zolan AI"]')).toBeNull();
    expect(q(".message.user")?.textContent).toContain("revenue?");
    press(document.body, { key: "j", ctrlKey: true });
    expect(q('[aria-label="Zolan AI"]')).toBeNull();
    press(document.body, { key: "1", ctrlKey: true });
    expect(q('[aria-label="Zolan AI"]')).toBeNull();
  });

  it("zolan:ambient-ask opens Ask and submits the prompt once; zolan:open-query opens the SQL tab with its text", async () => {
    shell();
    page = await mount(<App />);
    await act(async () => emitPageEvent("zolan:ambient-ask", { prompt: "Top 10 customers by revenue this month", stage: "home" }));
    await settle();
    expect([...document.querySelectorAll(".message.user")].map((m) => m.textContent)).toEqual(["Top 10 customers by revenue this month"]);
    expect(traceStore.value.turns.map((t) => t.label)).toEqual(["Top 10 customers by revenue this month"]);
    await act(async () => emitPageEvent("zolan:open-query", { sql: "SELECT region, sum(total) FROM orders GROUP BY 1;" }));
    expect(q('[role="tab"][aria-selected="true"]')?.textContent).toBe("SQL Lab");
    expect(await sqlShown()).toBe("SELECT region, sum(total) FROM orders GROUP BY 1;");
    expect(askStore.value.conversation).toHaveLength(1);
  }, LAZY_SCREEN_TIMEOUT_MS);

  it("the data dictionary lists, adds and deletes definitions", async () => {
    let entries = [{ id: 1, term: "Active Users", definition: "login_date >= current_date - 30", created_at: "" }];
    const { calls } = shell({
      get_knowledge: () => entries,
      add_knowledge: (a: { term: string; definition: string }) => {
        entries = [...entries, { id: 2, ...a, created_at: "" }];
        return null;
      },
      delete_knowledge: (a: { term: string }) => {
        entries = entries.filter((e) => e.term !== a.term);
        return null;
      },
    });
    page = await mount(<App />);
    await click(buttonNamed(document, "Data dictionary"));
    expect(q(".dictionary-list")?.textContent).toContain("Active Users");
    const save = buttonNamed(q(".dictionary")!, "Save")!;
    expect(save.disabled).toBe(true);
    const type = (el: Element, value: string, proto: typeof HTMLInputElement | typeof HTMLTextAreaElement) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(proto.prototype, "value")!.set!.call(el, value);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await type(q(".dictionary input")!, "Churn", HTMLInputElement);
    press(q(".dictionary input")!, { key: "g" });
    expect(q(".lens")).toBeNull();
    await type(q(".dictionary textarea")!, "no order in 90 days", HTMLTextAreaElement);
    await click(save);
    expect(calls("add_knowledge")).toEqual([{ term: "Churn", definition: "no order in 90 days" }]);
    expect((q(".dictionary input") as HTMLInputElement).value).toBe("");
    await click(q('[aria-label="Delete Active Users"]'));
    expect(calls("delete_knowledge")).toEqual([{ term: "Active Users" }]);
    expect([...document.querySelectorAll(".dictionary-list strong")].map((s) => s.textContent)).toEqual(["Churn"]);
  });

  it("the Inspector's command log lists the calls the page made", async () => {
    recordCallsWith((r) => traceStore.command(r));
    shell({ list_dq_rules: [{}, {}] });
    page = await mount(<App />);
    press(document.body, { key: "i", ctrlKey: true });
    const log = q(".inspector")!.textContent!;
    expect(log).toContain("list_dq_rules");
    expect(log).toContain("2 items");
    expect(log).toContain("Command list_pipeline_specs not found");
  });

  it("the appearance menu saves the dashboard look as a style profile and applies a stored one", async () => {
    let profiles = [{ id: 7, name: "Board pack", payload: '{"palette":"ocean","layout":{"gap":8}}', is_active: 0, created_at: "" }];
    const { calls } = shell({
      get_app_preferences: null,
      update_app_preferences: null,
      list_style_profiles: () => profiles,
      save_style_profile: (a: { name: string; payload: string }) => {
        profiles = [...profiles, { id: 8, name: a.name, payload: a.payload, is_active: 0, created_at: "" }];
        return 8;
      },
      set_active_style_profile: null,
    });
    page = await mount(<App />);
    await click(q(".theme-chip"));
    await click(buttonNamed(q(".appearance-menu")!, "Neon Zolan"));
    await click(buttonNamed(q(".appearance-menu")!, "Save profile"));
    const saved = calls("save_style_profile")[0] as { name: string; payload: string };
    expect(saved.name).toMatch(/^Profile /);
    // Profiles are stored by name: a save within the same second keeps the first under its own.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 0, 2, 10, 0, 1));
    const taken = profileName(new Date());
    profiles = [...profiles, { id: 9, name: taken, payload: "{}", is_active: 0, created_at: "" }];
    await click(buttonNamed(q(".appearance-menu")!, "Save profile"));
    vi.useRealTimers();
    expect((calls("save_style_profile")[1] as { name: string }).name).toBe(`${taken}_2`);
    expect(JSON.parse(saved.payload)).toMatchObject({ themeMode: "dark", palette: "vibrant", layout: { cardRadius: 10, headerDensity: "compact" } });
    expect(q(".appearance-menu")!.textContent).toContain(saved.name);
    await click(buttonNamed(q(".appearance-menu")!, "Board pack"));
    expect(calls("set_active_style_profile")).toEqual([{ id: 7 }]);
    expect(dashboardLook.value).toMatchObject({ palette: "ocean", layout: { gap: 8, columns: 2 } });
    const written = calls("update_app_preferences").map((a) => JSON.parse((a as { payload: string }).payload));
    expect(written[written.length - 1]).toMatchObject({ activeStyleProfileId: "7" });
  });
  it.each([
    ["nothing stored: the preferred mode", null, "dark"],
    ["the window's stored mode wins", { mode: "light", themePresetKey: "zolan2026", accentOverride: null, chartPaletteDefault: null }, "light"],
  ])("the colour mode at start: %s", async (_, stored, mode) => {
    if (stored) localStorage.setItem("zolan_appearance_v1", JSON.stringify(stored));
    shell({ get_app_preferences: JSON.stringify({ defaultThemeMode: "dark", uiThemePreset: "midnight" }) });
    page = await mount(<App />);
    await settle();
    expect(document.documentElement.dataset.mode).toBe(mode);
    expect(localStorage.getItem("zolan_appearance_v1")).toBe(stored ? JSON.stringify(stored) : null);
  });

  it("the grounding dataset's lineage hint: read when the lookup answers, empty when it is rejected", async () => {
    const datasets = [{ datasetId: "ds_orders", name: "orders", layer: "silver" }];
    shell({ list_catalog_datasets: datasets, list_workspace_memory_facts: [{ scope: "lineage_graph_index", key: "ds_orders", evidenceJson: '{"edgeCount":2,"edgeKinds":["promotion"]}' }] });
    page = await mount(<App />);
    await settle();
    expect(askStore.value).toMatchObject({ groundingTarget: expect.objectContaining({ id: "ds_orders" }), lineageHint: "Lineage graph hint: 2 indexed edges (kinds: promotion)." });
    page.unmount();
    askStore.apply(() => EMPTY_ASK);
    removeFakeShell();
    const { calls } = shell({ list_catalog_datasets: datasets });
    page = await mount(<App />);
    await settle();
    expect(calls("list_workspace_memory_facts")).toEqual([{ limit: 200 }]);
    expect(askStore.value).toMatchObject({ groundingTarget: expect.objectContaining({ id: "ds_orders" }), lineageHint: null });
    expect(q(".error-screen")).toBeNull();
  });
  it("a saved-question card opens Ask on its SQL tab and a draft card on its ask tab", async () => {
    shell({
      list_saved_questions: [{ id: 1, title: "Revenue by region", updated_at: "2026-01-02T00:00:00Z" }],
      list_recent_nl_drafts: [{ id: 2, intent: "why did signups drop", kind: "ask", created_at: "2026-01-01T00:00:00Z" }],
    });
    page = await mount(<App />);
    const card = (title: string) => [...document.querySelectorAll(".card.resume")].find((c) => c.textContent?.includes(title));
    await click(card("Revenue by region"));
    expect(q('[role="tab"][aria-selected="true"]')?.textContent).toBe("SQL Lab");
    await click(q(".crumb"));
    await click(card("why did signups drop"));
    expect(q('[role="tab"][aria-selected="true"]')?.textContent).toBe("Ask");
  });
  it("the title bar works while a sync runs and the status bar counts running jobs", async () => {
    shell();
    page = await mount(<App />);
    expect(q(".status-pill")?.textContent).toBe("Ready");
    let endJob!: () => void;
    let endSync!: () => void;
    let job!: Promise<void>;
    let sync!: Promise<void>;
    await act(async () => void (job = activity.track("job", new Promise<void>((r) => (endJob = r)))));
    expect(q(".status-pill")?.textContent).toBe("Ready");
    expect(q(".statusbar")?.textContent).toContain("1 running");
    await act(async () => void (sync = activity.track("sync", new Promise<void>((r) => (endSync = r)))));
    expect(q(".status-pill")?.getAttribute("title")).toBe("Varnoth is working");
    await act(async () => {
      endJob();
      endSync();
      await Promise.all([job, sync]);
    });
    expect(q(".status-pill")?.textContent).toBe("Ready");
    expect(q(".statusbar")?.textContent).not.toContain("running");
  });
});
