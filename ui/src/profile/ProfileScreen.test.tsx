import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { heldAnswers } from "../testing/heldAnswers";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";
import { ProfileScreen } from "./ProfileScreen";

let page: Mounted | null = null;
// A wide window: both panels may be open.
beforeEach(() => void Object.defineProperty(window, "innerWidth", { value: 1600, configurable: true }));
afterEach(() => {
  localStorage.clear();
  page?.unmount();
  page = null;
  removeFakeShell();
});

const PROFILE = JSON.stringify({
  tables: [{ name: "orders", columns: [{ name: "amount", data_type: "DOUBLE", nullable: true, null_rate: 0.25, distinct_estimate: 1500, numeric_summary: { min: 0, max: 10, mean: 5 } }] }],
});

describe("profile screen", () => {
  it("never profiles a schema without tables", async () => {
    const { calls } = installFakeShell({ get_schema_info: { engine_kind: "duckdb" }, list_workspace_preferences: [], profile_data_source: PROFILE });
    page = await mount(<ProfileScreen />);
    expect(calls("profile_data_source")).toHaveLength(0);
    expect(page.host.textContent).toContain("No tables yet. Mount a data source in Connect to populate the catalog.");
  });

  it("profiles the schema, shows key tables first and saves a pin", async () => {
    const { calls } = installFakeShell({
      get_schema_info: { tables: [{ name: "orders", columns: [] }, { name: "users", columns: [] }] },
      list_workspace_preferences: [{ name: "nl_pipeline_pinned_tables", payload: '{"tables":["users"]}' }],
      profile_data_source: PROFILE,
      save_workspace_preference: null,
    });
    page = await mount(<ProfileScreen />);
    expect(calls("profile_data_source")[0]).toMatchObject({ options: { max_tables: 24, max_columns_per_table: 48, sample_rows: 1000 } });
    expect([...page.host.querySelectorAll(".profile-nav .link")].map((b) => b.textContent)).toEqual(["users", "orders"]);
    expect(page.host.textContent).toContain("No profile for users");
    await click(buttonNamed(page.host, "orders"));
    expect(page.host.querySelector(".column-card")?.textContent).toContain("NULL 25% · DISTINCT 1.5k");
    expect(page.host.querySelector(".profile-tiles")?.textContent).toBe("1Columns1Metrics0Time cols0ID cands1With nulls");
    await click(page.host.querySelector(".column-card"));
    expect(page.host.querySelector(".profile-inspector")?.textContent).toContain("Null rate25.0%");
    await click(page.host.querySelectorAll(".profile-nav .pin")[1]);
    expect(calls("save_workspace_preference")).toEqual([{ name: "nl_pipeline_pinned_tables", payload: '{"tables":["users","orders"]}' }]);
  });

  it("shows a profiling failure with its hint", async () => {
    installFakeShell({ get_schema_info: { tables: [{ name: "t" }] }, list_workspace_preferences: [], profile_data_source: () => { throw "engine offline"; } });
    page = await mount(<ProfileScreen />);
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("engine offline — try refreshing, or check that a data source is mounted in Connect.");
  });

  it("follows the engine the record names and drops a profile of the one before", async () => {
    const profiled = (table: string) => JSON.stringify({ tables: [{ name: table, columns: [{ name: "n", data_type: "BIGINT", nullable: false }] }] });
    let table = "orders";
    const profiles = heldAnswers();
    const { calls } = installFakeShell({ get_schema_info: () => ({ tables: [{ name: table, columns: [] }] }), list_workspace_preferences: [], profile_data_source: profiles.answer });
    activeConnection.set({ ...NO_SESSION, tables: ["orders"], epoch: 1 });
    page = await mount(<ProfileScreen />);
    await click(buttonNamed(page.host, "orders"));
    expect(profiles.calls()).toBe(1);

    // An activation from the title bar while the folder's profile is still out.
    table = "flights";
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", tables: ["flights"], epoch: 2 }));
    await profiles.release(0, profiled("orders"));
    const names = () => [...page!.host.querySelectorAll(".profile-nav .link")].map((b) => b.textContent);
    expect(names()).toEqual(["flights"]);
    expect(page.host.querySelector(".column-card")).toBeNull();
    expect(JSON.parse(String((calls("profile_data_source")[1] as { schemaJson: string }).schemaJson)).tables[0].name).toBe("flights");
    await profiles.release(1, profiled("flights"));
    expect(page.host.querySelector(".profile-board h2")?.textContent).toContain("flights");
    expect(page.host.querySelector(".column-card")?.textContent).toContain("n");

    // Refresh profiles the new engine's tables.
    await click(buttonNamed(page.host, "Refresh profile"));
    expect(JSON.parse(String((calls("profile_data_source")[2] as { schemaJson: string }).schemaJson)).tables[0].name).toBe("flights");
  });

  it("resizes the Datasets panel from the keyboard and remembers its share", async () => {
    installFakeShell({ get_schema_info: { engine_kind: "duckdb" }, list_workspace_preferences: [], profile_data_source: PROFILE });
    page = await mount(<ProfileScreen />);
    const edge = page.host.querySelector<HTMLElement>('[role="separator"][aria-label="Resize Datasets"]')!;
    const screen = page.host.querySelector<HTMLElement>(".profile-screen")!;
    expect(screen.style.gridTemplateColumns).toBe("19% minmax(30%, 1fr) auto");
    for (let i = 0; i < 3; i++) await act(async () => void edge.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(screen.style.gridTemplateColumns).toBe("22% minmax(30%, 1fr) auto");
    expect(JSON.parse(localStorage.getItem("zolan_layout_nci_profile_v1")!)).toEqual({ nav: 22, inspector: 24 });
  });
});
