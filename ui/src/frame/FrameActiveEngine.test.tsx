import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../App";
import { askStore, EMPTY_ASK } from "../ask/askState";
import { catalogListing } from "../catalog/catalogListing";
import { activeConnection } from "../sources/activeConnection";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, typeInto, type Mounted } from "../testing/mount";

type Args = Record<string, unknown> | undefined;

let page: Mounted | null = null;
beforeEach(() => {
  localStorage.setItem("zolan_first_run", "false");
  localStorage.setItem("zolan_onboarding_dismissed_v1", "1");
  askStore.apply(() => EMPTY_ASK);
  catalogListing.apply(() => null);
  activeConnection.value = null;
});
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  localStorage.clear();
});

// A back end with two workspaces. The analytical session keeps the last activated profile's key
// and label over any configure command, as the real one does; profiles and preferences belong to
// a workspace, the active one unless a call names another. `hold` keeps a command's answer back
// until `release`.
function backEnd() {
  let active = "ws_default";
  const session = { epoch: 1, updatedAtMs: 0, engineKind: "postgresql", schemaSignature: "s1", tableNames: ["flights"], activeProfileKey: "pg", activeLabel: "Sales" };
  const profiles: Record<string, unknown[]> = {
    ws_default: [{ profile_id: "p1", profile_key: "pg", workspace_id: "ws_default", label: "Sales", provider: "postgres", public_config_json: "{}", has_secret: 0, last_used_at: null }],
    ws_b: [],
  };
  const prefs: Record<string, { name: string; payload: string }[]> = { ws_default: [], ws_b: [] };
  const held = new Map<string, (() => void)[]>();
  const ws = (args: Args) => String(args?.workspaceId ?? active);
  const answers: Record<string, (args: Args) => unknown> = {
    identity_list_providers: () => [],
    identity_current_session: () => null,
    get_user_identity: () => ({ display_name: null }),
    list_workspaces: () => [{ workspace_id: "ws_default", name: "Default", is_default: 1 }, { workspace_id: "ws_b", name: "Branch", is_default: 0 }],
    get_active_workspace_id: () => active,
    switch_workspace: (args) => void (active = String(args?.workspaceId)),
    get_analytical_session: () => ({ ...session }),
    list_connection_profiles: (args) => profiles[ws(args)],
    list_workspace_preferences: (args) => prefs[ws(args)],
    save_workspace_preference: (args) => void prefs[ws(args)].push({ name: String(args?.name), payload: String(args?.payload) }),
    activate_profile: (args) => {
      Object.assign(session, { epoch: session.epoch + 1, engineKind: "postgresql", tableNames: ["flights"], activeProfileKey: args?.profileKey, activeLabel: "Sales" });
      return { profileKey: args?.profileKey, label: "Sales", engineKind: "postgresql", tables: ["flights"] };
    },
    configure_local_engine: () => {
      Object.assign(session, { epoch: session.epoch + 1, engineKind: "local_filesystem", tableNames: ["employees"] });
      return ["employees"];
    },
    configure_postgres_engine: () => {
      Object.assign(session, { epoch: session.epoch + 1, engineKind: "postgresql", tableNames: ["flights"] });
      return ["flights"];
    },
    load_connection_credentials: () => null,
    delete_connection_credentials: () => null,
    save_connection_credentials: () => null,
    register_connection_profile: () => null,
    touch_connection_profile: () => null,
  };
  const shell = installFakeShell(
    Object.fromEntries(
      Object.entries(answers).map(([name, answer]) => [
        name,
        async (args: Args) => {
          const waiting = held.get(name);
          if (waiting) await new Promise<void>((go) => waiting.push(go));
          return answer(args);
        },
      ]),
    ),
  );
  return {
    ...shell,
    session,
    profiles,
    prefs,
    hold: (name: string) => void held.set(name, []),
    release: (name: string) =>
      act(async () => {
        (held.get(name) ?? []).forEach((go) => go());
        held.delete(name);
      }),
  };
}

const q = (sel: string) => document.querySelector(sel);
const chip = () => q(".conn-chip")?.textContent;
async function until(ready: () => unknown) {
  for (let i = 0; i < 500 && !ready(); i++) await settle();
}
async function openSources() {
  await click([...document.querySelectorAll(".rail button")].find((b) => b.textContent?.includes("Sources")));
  await until(() => q('input[aria-label="Folder or file path"]'));
}
// Sources' Mount of the folder, asked; `mountFolder` also waits for its outcome.
async function askMount() {
  await openSources();
  await typeInto(q('input[aria-label="Folder or file path"]')!, "/data/hr");
  await click(buttonNamed(q(".local-mount")!, "Mount"));
}
async function mountFolder() {
  await askMount();
  await until(() => q(".sources-screen [role='status']")?.textContent?.startsWith("Mounted"));
}
// The window up on the session's engine, then Sources' Mount asked and held at the back end.
async function upWithMountHeld(back: ReturnType<typeof backEnd>) {
  page = await mount(<App />);
  await until(() => chip() === "postgresql");
  back.hold("configure_local_engine");
  await askMount();
}
const branchProfile = (key: string, label: string, hasSecret: number) => ({ profile_id: "p2", profile_key: key, workspace_id: "ws_b", label, provider: "postgres", public_config_json: "{}", has_secret: hasSecret, last_used_at: null });
async function switchTo(back: ReturnType<typeof backEnd>, name: string) {
  const listed = back.calls("list_connection_profiles").length;
  await click(q(".ws-button"));
  await click([...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent?.includes(name)));
  await until(() => back.calls("list_connection_profiles").length > listed);
}
async function managerRows() {
  await click(q(".conn-chip"));
  await until(() => q(".connection-manager .manager-list, .connection-manager .empty"));
  const rows = [...document.querySelectorAll(".connection-manager .manager-list li")].map((li) => ({ label: li.querySelector("strong")?.textContent, active: li.classList.contains("active") }));
  await click(buttonNamed(q(".connection-manager")!, "Done"));
  return rows;
}

// The whole window: the first test loads the chunk of each screen it opens, which takes seconds
// on a busy machine.
const WHOLE_WINDOW = { timeout: 30_000 };

describe("the window names the engine that answers", WHOLE_WINDOW, () => {
  it("a reload names the engine by its kind; a switch carries the folder without its reveal; the new workspace's own first connection offers it", async () => {
    const back = backEnd();
    page = await mount(<App />);
    await until(() => chip() !== "No connection");
    // The session still names the last activated profile, which no reconnect made active here.
    expect([chip(), q(".statusbar")?.textContent]).toEqual(["postgresql", expect.stringContaining("postgresql")]);
    expect(await managerRows()).toEqual([{ label: "Sales", active: false }]);

    await mountFolder();
    await until(() => q(".schema-reveal"));
    await click(buttonNamed(q(".schema-reveal")!, "Skip for now"));
    expect(back.calls("save_workspace_preference")).toEqual([expect.objectContaining({ name: "schema_reveal_dismissed", workspaceId: "ws_default" })]);

    await click(q(".ws-button"));
    await click([...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent?.includes("Branch")));
    await until(() => back.calls("list_connection_profiles").length > 2 && q(".rail"));
    await settle();
    expect(chip()).toBe("/data/hr");
    expect(q(".schema-reveal")).toBeNull();
    expect(askStore.value.mounted).toMatchObject({ tables: ["employees"], epoch: 2 });

    await mountFolder();
    await until(() => q(".schema-reveal"));
    expect(q(".schema-reveal")).not.toBeNull();
    expect(back.prefs.ws_b).toEqual([]);
  });

  it("a mount asked while the start-up reconnect is out waits for it, its button showing so, and the window ends on the folder", async () => {
    const back = backEnd();
    back.profiles.ws_default = [{ ...(back.profiles.ws_default[0] as object), has_secret: 1 }];
    back.prefs.ws_default = [{ name: "schema_reveal_dismissed", payload: '{"dismissed":true}' }];
    back.hold("activate_profile");
    page = await mount(<App />);
    await until(() => back.calls("activate_profile").length);
    // Meanwhile the engine the session names answers: the window and Ask have it.
    await until(() => chip() === "postgresql");
    expect(chip()).toBe("postgresql");
    expect(askStore.value.mounted).toMatchObject({ tables: ["flights"], epoch: 1 });
    await askMount();
    const button = q(".local-mount button.primary") as HTMLButtonElement;
    expect([button.textContent, button.disabled]).toEqual(["Mounting…", true]);
    expect(back.calls("configure_local_engine")).toHaveLength(0);
    await back.release("activate_profile");
    await until(() => chip() === "/data/hr");
    expect(chip()).toBe("/data/hr");
    expect(q(".statusbar")?.textContent).toContain("/data/hr");
    expect((q(".local-mount button.primary") as HTMLButtonElement).textContent).toBe("Mount");
  });

  it("a record carried to another workspace names none of that workspace's profiles, even one under the same key", async () => {
    const back = backEnd();
    back.profiles.ws_default = [{ ...(back.profiles.ws_default[0] as object), has_secret: 1 }];
    back.profiles.ws_b = [branchProfile("pg", "Branch warehouse", 0)];
    page = await mount(<App />);
    await until(() => chip() === "Sales");
    expect(await managerRows()).toEqual([{ label: "Sales", active: true }]);

    await click(q(".ws-button"));
    await click([...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent?.includes("Branch")));
    await until(() => back.calls("list_connection_profiles").length > 2 && q(".rail"));
    await settle();
    // Default's connection still answers, so the chip keeps its name; Branch's own "pg" is not it.
    expect(chip()).toBe("Sales");
    expect(await managerRows()).toEqual([{ label: "Branch warehouse", active: false }]);
    await act(async () => activeConnection.relabel("pg", "Renamed in Branch"));
    expect(chip()).toBe("Sales");
  });

  it("a workspace left while its start-up reconnect waits its turn does not reconnect into the next one", async () => {
    const back = backEnd();
    back.profiles.ws_b = [branchProfile("lake", "Lake", 1)];
    await upWithMountHeld(back);
    // Branch's reconnect waits behind the mount; the user goes back before its turn comes.
    await switchTo(back, "Branch");
    await switchTo(back, "Default");
    await back.release("configure_local_engine");
    await until(() => chip() === "/data/hr");
    await settle();
    expect(back.calls("activate_profile")).toEqual([]);
    expect(chip()).toBe("/data/hr");
  });
});

describe("the window learns of every install", WHOLE_WINDOW, () => {
  it("a reload while an install is out: the back end's word of it makes the window name the engine that answers", async () => {
    const back = backEnd();
    page = await mount(<App />);
    await until(() => chip() === "postgresql");
    // Installed for a page since reloaded: this page asked nothing.
    await back.bridge.invoke("configure_local_engine", { path: "/data/hr" });
    await act(async () => back.emit("zolan://engine_installed", { epoch: back.session.epoch }));
    await until(() => chip() === "local_filesystem");
    expect([chip(), q(".statusbar")?.textContent]).toEqual(["local_filesystem", expect.stringContaining("local_filesystem")]);
    expect(askStore.value.mounted).toMatchObject({ tables: ["employees"], epoch: 2 });
  });

  it("a Connect waiting its turn when the workspace is left is not sent, nor are its keychain steps", async () => {
    const back = backEnd();
    back.profiles.ws_b = [branchProfile("postgres:localhost:5432::", "Branch warehouse", 0)];
    await upWithMountHeld(back);
    await click([...document.querySelectorAll(".connector-gallery .connector")].find((b) => b.textContent?.startsWith("PostgreSQL")));
    await until(() => q(".connect-dialog"));
    await typeInto(q('.connect-dialog input[type="password"]')!, "pw");
    await click(q('.connect-dialog input[type="checkbox"]'));
    await click(buttonNamed(q(".connect-dialog")!, "Connect"));
    expect(buttonNamed(q(".connect-dialog")!, "Connecting…")).toBeDefined();
    await switchTo(back, "Branch");
    await back.release("configure_local_engine");
    await until(() => chip() === "/data/hr");
    // Long enough for the Connect's turn, had it one.
    for (let i = 0; i < 30; i++) await settle();
    expect([back.calls("configure_postgres_engine"), back.calls("delete_connection_credentials"), back.calls("register_connection_profile")]).toEqual([[], [], []]);
  });
});
