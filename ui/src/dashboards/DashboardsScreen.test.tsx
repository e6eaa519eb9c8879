import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { heldAnswers } from "../testing/heldAnswers";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { DashboardsScreen } from "./DashboardsScreen";
import { dashboardStore } from "./dashboardStore";
import { STORY_ENGINE_CHANGED } from "./storyRun";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  activeConnection.value = null;
  dashboardStore.reset();
});

describe("Build a dashboard with AI", () => {
  it.each([
    ["a failed schema read", () => { throw "No active engine"; }],
    ["a schema without tables", { tables: [] }],
  ])("asks for no proposal after %s", async (_, schema) => {
    const { calls } = installFakeShell({ get_dashboards: [], list_layout_snapshots: [], get_schema_info: schema, enqueue_auto_dashboard_proposal: { status: "approved" } });
    page = await mount(<DashboardsScreen />);
    await click(buttonNamed(page.host, "Gallery"));
    await click(buttonNamed(page.host, "Draft a dashboard"));
    await settle();
    expect(calls("enqueue_auto_dashboard_proposal")).toEqual([]);
    expect(page.host.textContent).toContain("Connect a data source first so we know what data to chart.");
  });

  it("sends the schema and the default goal when tables are there", async () => {
    const { calls } = installFakeShell({ get_dashboards: [], list_layout_snapshots: [], get_schema_info: { tables: [{ name: "orders" }] }, enqueue_auto_dashboard_proposal: { status: "approved" } });
    page = await mount(<DashboardsScreen />);
    await click(buttonNamed(page.host, "Gallery"));
    await click(buttonNamed(page.host, "Draft a dashboard"));
    await settle();
    expect(calls("enqueue_auto_dashboard_proposal")).toEqual([{ goal: "Overview dashboard", schemaJson: expect.stringContaining('"orders"') }]);
    expect(page.host.textContent).toContain("Dashboard built.");
  });
});

describe("story candidates and the engine they were built for", () => {
  const candidate = { id: "k", title: "Rows", sql_template_id: "kpi_count_rows", bindings: { table: "orders" }, confidence: { score: 1 } };
  it("are cleared by an install, and a build that ran across one gives none", async () => {
    const catalog = heldAnswers();
    const { calls } = installFakeShell({
      get_dashboards: [],
      list_layout_snapshots: [],
      get_schema_info: { tables: [{ name: "orders" }], engine_kind: "duckdb" },
      build_semantic_model: {},
      profile_data_source: { tables: [] },
      build_insight_catalog: catalog.answer,
    });
    activeConnection.set({ ...NO_SESSION, tables: ["orders"], epoch: 1 });
    page = await mount(<DashboardsScreen />);
    const generate = () => buttonNamed(page!.host, "Generate story dashboard")!;
    await click(buttonNamed(page.host, "Build context"));
    await catalog.release(0, { candidates: [candidate] });
    expect(generate().disabled).toBe(false);

    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", tables: ["flights"], epoch: 2 }));
    expect(generate().disabled).toBe(true);

    await click(buttonNamed(page.host, "Build context"));
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "/data/hr", tables: ["staff"], epoch: 3 }));
    await catalog.release(1, { candidates: [candidate] });
    await settle();
    expect(generate().disabled).toBe(true);
    expect(dashboardStore.value.lines.slice(-1)).toEqual([STORY_ENGINE_CHANGED]);
    expect(calls("validate_sql_plan")).toEqual([]);
  });
});
