import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { DashboardsScreen } from "./DashboardsScreen";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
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
