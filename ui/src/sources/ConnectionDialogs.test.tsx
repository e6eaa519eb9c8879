import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { IdentityProvider } from "../identity/IdentityContext";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, press, settle, typeInto, type Mounted } from "../testing/mount";
import { activeConnection } from "./activeConnection";
import { ConnectionManager } from "./ConnectionManager";
import ConnectionsOverlay from "./ConnectionsOverlay";
import { SourcesScreen } from "./SourcesScreen";
import SchemaRevealDialog from "./SchemaRevealDialog";

// The reveal's schema graph measures its pane; jsdom has no ResizeObserver.
globalThis.ResizeObserver ??= class { observe() {} unobserve() {} disconnect() {} };

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  vi.useRealTimers();
});

const pg = { profile_key: "pg", label: "Sales", provider: "postgres", public_config_json: '{"host":"db","port":5432,"database":"sales"}', has_secret: 1, last_used_at: null };
const bq = { profile_key: "bq", label: "Warehouse", provider: "bigquery", public_config_json: "{}", has_secret: 0, last_used_at: "2026-01-01 00:00:00" };

describe("connection manager", () => {
  it("removes a connection with dependants only by cascading, after naming them", async () => {
    const { calls } = installFakeShell({
      list_connection_profiles: [pg, bq],
      connection_dependencies: { dependent_datasets: [{ datasetId: "d1", name: "orders", layer: "bronze" }, { datasetId: "d2", name: "items", layer: "silver" }], dataset_count: 2 },
      connection_delete_safe: { deleted_profile: true, deleted_datasets: 2 },
    });
    page = await mount(<ConnectionManager workspaceId="ws1" activeKey="bq" onClose={() => {}} onAdd={() => {}} onEdit={() => {}} />);
    expect([...page.host.querySelectorAll(".manager-list strong")].map((e) => e.textContent)).toEqual(["Warehouse", "Sales"]);
    expect(buttonNamed(page.host, "Already active")?.disabled).toBe(true);
    await click(page.host.querySelectorAll<HTMLButtonElement>("button.danger")[1]);
    expect(page.host.textContent).toContain("2 catalog datasets will be orphaned if you remove this connection.");
    expect(page.host.textContent).toContain("silver · items · d2");
    await click(buttonNamed(page.host, "Delete connection + 2 dataset(s)"));
    expect(calls("connection_delete_safe")).toEqual([{ workspaceId: "ws1", profileKey: "pg", mode: "cascade" }]);
    expect(calls("list_connection_profiles")).toHaveLength(2);
  });

  it("activates a profile with a stored secret and opens the dialog for one without", async () => {
    const edited: string[] = [];
    let closed = false;
    const { calls } = installFakeShell({ list_connection_profiles: [pg, bq], activate_profile: { label: "Sales", tables: ["orders"] }, get_analytical_session: { activeProfileKey: "pg", activeLabel: "Sales", tableNames: ["orders"] } });
    page = await mount(<ConnectionManager workspaceId="ws1" activeKey={null} onClose={() => (closed = true)} onAdd={() => {}} onEdit={(p) => edited.push(p.profile_key)} />);
    await click(buttonNamed(page.host, "Enter credentials and connect"));
    expect(edited).toEqual(["bq"]);
    await click(buttonNamed(page.host, "Set as active connection"));
    expect(calls("activate_profile")).toEqual([{ profileKey: "pg", workspaceId: "ws1" }]);
    expect(closed).toBe(true);
    expect(activeConnection.value?.session).toMatchObject({ profileKey: "pg", label: "Sales", tables: ["orders"] });
  });

  it("shows no earlier failure beside an activation asked again", async () => {
    const held = heldAnswers();
    let refuse = true;
    installFakeShell({ list_connection_profiles: [pg], get_analytical_session: { epoch: 4 }, activate_profile: () => (refuse ? Promise.reject("Failed to connect: connection refused") : held.answer()) });
    page = await mount(<ConnectionManager workspaceId="ws1" activeKey={null} onClose={() => {}} onAdd={() => {}} onEdit={() => {}} />);
    const note = () => page!.host.querySelector(".manager-list [role='status']")?.textContent ?? null;
    await click(buttonNamed(page.host, "Set as active connection"));
    expect(note()).toBe("Failed to connect: connection refused");
    refuse = false;
    await click(buttonNamed(page.host, "Set as active connection"));
    expect([buttonNamed(page.host, "Activating…") !== undefined, note()]).toEqual([true, null]);
    await held.release(0, { tables: [] });
  });

  // An install waits its turn (behind the start-up reconnect, say); the user may leave its dialog
  // meanwhile and open another, which its late answer must leave open.
  it.each<[string, (host: HTMLElement) => Promise<void>]>([
    ["the manager's activation", (host) => click(buttonNamed(host, "Set as active connection"))],
    ["the quick dialog's Connect, cancelled", async (host) => {
      await click(buttonNamed(host, "Edit connection settings"));
      await click(buttonNamed(host, "Connect"));
      await click(buttonNamed(host, "Cancel"));
    }],
  ])("%s landing after the user moved on to the wizard leaves the wizard open", async (_case, ask) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    const held = heldAnswers();
    let closed = 0;
    installFakeShell({
      list_connection_profiles: [pg],
      list_connectors: [],
      detect_cloud_credentials: { detected: false },
      load_connection_credentials: { stored: true, fields: ["password"] },
      register_connection_profile: null,
      touch_connection_profile: null,
      activate_profile: held.answer,
      get_analytical_session: { activeProfileKey: "pg", activeLabel: "Sales", tableNames: ["orders"] },
    });
    page = await mount(<ConnectionsOverlay start="manager" workspaceId="ws1" activeKey={null} onClose={() => closed++} />);
    await ask(page.host);
    for (let i = 0; i < 50 && !held.calls(); i++) await settle();
    await click(buttonNamed(page.host, "Add connection"));
    expect(page.host.querySelector(".wizard")).not.toBeNull();
    await held.release(0, { label: "Sales", tables: ["orders"] });
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(activeConnection.value?.session).toMatchObject({ profileKey: "pg", label: "Sales" });
    expect([closed, page.host.querySelector(".wizard") !== null]).toEqual([0, true]);
  });
});

describe("renaming a connection", () => {
  const identity = { identity_current_session: null, list_workspaces: [], get_user_identity: { display_name: null }, get_active_workspace_id: null, identity_list_providers: [] };
  const roads: [string, () => Promise<Mounted>][] = [
    ["in the manager", () => mount(<ConnectionManager workspaceId={null} activeKey="pg" onClose={() => {}} onAdd={() => {}} onEdit={() => {}} />)],
    ["on the Sources screen", async () => {
      const screen = await mount(<IdentityProvider><SourcesScreen /></IdentityProvider>);
      await click(buttonNamed(screen.host, "Sales"));
      return screen;
    }],
  ];
  const rename = async (host: HTMLElement, label: string) => {
    await click(buttonNamed(host, "Rename"));
    const input = host.querySelector('[aria-label="Connection name"]')!;
    await typeInto(input, label);
    await press(input, { key: "Enter" });
    await settle();
  };

  it.each(roads)("%s relabels the active connection's record at once, and only after the store took the name", async (_, open) => {
    let refuse = true;
    installFakeShell({
      ...identity,
      list_connectors: [],
      list_sink_profiles: [],
      list_connection_profiles: [pg],
      register_connection_profile: () => {
        if (refuse) throw "database is locked";
        return null;
      },
    });
    activeConnection.set({ ...NO_SESSION, profileKey: "pg", label: "Sales", epoch: 31 });
    page = await open();
    await rename(page.host, "Sales (EU)");
    expect(activeConnection.value?.session.label).toBe("Sales");
    refuse = false;
    await rename(page.host, "Sales (EU)");
    expect(activeConnection.value?.session).toMatchObject({ profileKey: "pg", label: "Sales (EU)", epoch: 31 });
  });

  it("leaves the record alone when the renamed profile is not the active one", async () => {
    installFakeShell({ list_connection_profiles: [pg], register_connection_profile: null });
    activeConnection.set({ ...NO_SESSION, profileKey: null, label: "/data/hr", epoch: 32 });
    page = await mount(<ConnectionManager workspaceId={null} activeKey={null} onClose={() => {}} onAdd={() => {}} onEdit={() => {}} />);
    await rename(page.host, "Sales (EU)");
    expect(activeConnection.value?.session.label).toBe("/data/hr");
  });
});

describe("the Sources screen", () => {
  const identity = { identity_current_session: null, list_workspaces: [], get_user_identity: { display_name: null }, get_active_workspace_id: null, identity_list_providers: [] };
  const listed = (host: HTMLElement) => [...host.querySelectorAll(".profile-list li strong")].map((e) => e.textContent);

  it("lists a rename made in the title bar's connection manager while it is shown", async () => {
    let label = "Sales";
    installFakeShell({
      ...identity,
      list_connectors: [],
      list_sink_profiles: [],
      list_connection_profiles: () => [{ ...pg, label }],
      register_connection_profile: (args: { label: string }) => void (label = args.label),
    });
    page = await mount(<IdentityProvider><SourcesScreen /><ConnectionManager workspaceId={null} activeKey={null} onClose={() => {}} onAdd={() => {}} onEdit={() => {}} /></IdentityProvider>);
    expect(listed(page.host)).toEqual(["Sales"]);
    const manager = page.host.querySelector(".connection-manager")!;
    await click(buttonNamed(manager, "Rename"));
    const input = manager.querySelector('[aria-label="Connection name"]')!;
    await typeInto(input, "Sales (EU)");
    await press(input, { key: "Enter" });
    await settle();
    expect(listed(page.host)).toEqual(["Sales (EU)"]);
  });

  it("shows the last use an activation in the title bar's connection manager stamps", async () => {
    let lastUsed: string | null = null;
    installFakeShell({
      ...identity,
      list_connectors: [],
      list_sink_profiles: [],
      list_connection_profiles: () => [{ ...pg, last_used_at: lastUsed }],
      activate_profile: () => ((lastUsed = new Date().toISOString()), { tables: ["orders"] }),
      get_analytical_session: { activeProfileKey: "pg", activeLabel: "Sales", tableNames: ["orders"], epoch: 8 },
    });
    page = await mount(<IdentityProvider><SourcesScreen /><ConnectionManager workspaceId={null} activeKey={null} onClose={() => {}} onAdd={() => {}} onEdit={() => {}} /></IdentityProvider>);
    await click(buttonNamed(page.host.querySelector(".profile-list")!, "Sales"));
    const used = () => page!.host.querySelector('[aria-label="Connection"]')?.textContent ?? "";
    expect(used()).toContain("used never");
    await click(buttonNamed(page.host.querySelector(".connection-manager")!, "Set as active connection"));
    for (let i = 0; i < 20 && !used().includes("used just now"); i++) await settle();
    expect(used()).toContain("used just now");
  });

  it("a new Mount shows no earlier outcome beside its Mounting…", async () => {
    const held = heldAnswers();
    installFakeShell({ ...identity, list_connectors: [], list_sink_profiles: [], list_connection_profiles: [], configure_local_engine: held.answer, get_analytical_session: { epoch: 3 } });
    page = await mount(<IdentityProvider><SourcesScreen /></IdentityProvider>);
    const folder = page.host.querySelector('input[aria-label="Folder or file path"]')!;
    const status = () => page!.host.querySelector(".sources-screen > [role='status']")?.textContent ?? null;
    await typeInto(folder, "/data/hr");
    await click(buttonNamed(page.host.querySelector(".local-mount")!, "Mount"));
    await held.release(0, ["a", "b"]);
    await settle();
    expect(status()).toBe("Mounted 2 table(s) from /data/hr.");
    await click(buttonNamed(page.host.querySelector(".local-mount")!, "Mount"));
    expect([buttonNamed(page.host.querySelector(".local-mount")!, "Mounting…")?.disabled, status()]).toEqual([true, null]);
    await held.release(1, ["a"]);
    await settle();
    expect(status()).toBe("Mounted 1 table(s) from /data/hr.");
  });
});

describe("schema reveal dialog", () => {
  it("shows a missing graph command as such, registers bronze and stores the dismissal on Done", async () => {
    const { calls } = installFakeShell({
      auto_register_bronze_from_active_engine: { registered: [{}, {}], already_present: 1, errors: [] },
      save_workspace_preference: 1,
    });
    let closed = 0;
    page = await mount(<SchemaRevealDialog tables={["orders", "customers"]} onClose={() => closed++} />);
    expect(page.host.textContent).toContain("Command get_schema_graph is not available in this build");
    expect(page.host.querySelectorAll(".reveal-tables li")).toHaveLength(2);
    await click(buttonNamed(page.host, "Register all as bronze"));
    expect(page.host.textContent).toContain("Registered 2 new bronze datasets · 1 already in catalog.");
    await click(buttonNamed(page.host, "Done"));
    expect(closed).toBe(1);
    const [saved] = calls("save_workspace_preference") as { name: string; payload: string }[];
    expect(saved.name).toBe("schema_reveal_dismissed");
    expect(JSON.parse(saved.payload)).toMatchObject({ dismissed: true });
  });

  it("shows the graph of the engine the record names, and registers only the tables of the graph shown", async () => {
    const refusal = "Stale analytical session (client epoch 4, current 5). Reconnect or refresh the data source.";
    const graph = heldAnswers();
    const { calls } = installFakeShell({
      get_schema_graph: graph.answer,
      auto_register_bronze_from_active_engine: ({ clientSessionEpoch }: { clientSessionEpoch?: number }) => {
        if (clientSessionEpoch !== 5) throw refusal;
        return { registered: [{}], already_present: 0, errors: [] };
      },
    });
    const summary = () => page!.host.querySelector(".schema-reveal p.muted.small")?.textContent ?? null;
    activeConnection.set({ ...NO_SESSION, tables: ["orders"], epoch: 4 });
    page = await mount(<SchemaRevealDialog tables={["orders"]} onClose={() => {}} />);
    // The server is installed while the folder's graph is out: that graph, landing late, is not shown.
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", tables: ["flights"], epoch: 5 }));
    await graph.release(0, { nodes: [], edges: [], summary: "orders" });
    expect(summary()).toBeNull();
    expect(page.host.textContent).toContain("Loading the schema…");
    // Until the server's graph is shown, a registration is of the folder's and refused.
    await click(buttonNamed(page.host, "Register all as bronze"));
    expect(page.host.textContent).toContain(refusal);
    await graph.release(1, { nodes: [], edges: [], summary: "flights" });
    expect(summary()).toBe("flights");
    await click(buttonNamed(page.host, "Register all as bronze"));
    expect(calls("auto_register_bronze_from_active_engine")).toEqual([{ clientSessionEpoch: 4 }, { clientSessionEpoch: 5 }]);
    expect(page.host.textContent).toContain("Registered 1 new bronze dataset.");
  });
});
