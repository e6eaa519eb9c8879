import { act, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { Invoke } from "../ask/queryJob";
import { activeConnection, installEngine } from "./activeConnection";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { CONNECTION_FORM_KEY, QuickConnectDialog } from "./QuickConnectDialog";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  localStorage.clear();
});

const pg = { host: "db", database: "sales", username: "ann" };

describe("quick connection dialog", () => {
  it("shows a stored secret as a masked placeholder and connects by activating the profile", async () => {
    const { calls, bridge } = installFakeShell({
      load_connection_credentials: { stored: true, fields: ["password"] },
      register_connection_profile: null,
      activate_profile: { tables: ["a"] },
      touch_connection_profile: null,
    });
    page = await mount(<QuickConnectDialog workspaceId="ws1" initial={pg} onClose={() => {}} />);
    const password = page.host.querySelector<HTMLInputElement>('input[type="password"]')!;
    expect([password.value, password.placeholder]).toEqual(["", "•••••••• stored in the OS keychain"]);
    await click(buttonNamed(page.host, "Connect"));
    expect(calls("activate_profile")).toEqual([{ profileKey: "postgres:db:5432:sales:ann", workspaceId: "ws1" }]);
    expect(page.host.textContent).toContain("Connected Successfully!");
    const sent = JSON.stringify((bridge.invoke as unknown as { mock: { calls: unknown[] } }).mock.calls);
    expect(sent).not.toMatch(/save_connection_credentials|configure_postgres_engine/);
    expect(localStorage.getItem(CONNECTION_FORM_KEY)).not.toContain("password");
  });

  it("keeps a REST URL's user and token out of browser storage, and a URL without them keeps the stored ones", async () => {
    // An older page remembered the URL with its token: opening the dialog writes it again without.
    localStorage.setItem(CONNECTION_FORM_KEY, JSON.stringify({ provider: "rest_json", restUrl: "https://ana:tok3n@api.example/v1", restTableName: "items", remember: true }));
    const { calls } = installFakeShell({
      load_connection_credentials: { stored: true, fields: ["restUrlUserinfo", "restBearer"] },
      register_connection_profile: null,
      activate_profile: { tables: ["items"] },
      touch_connection_profile: null,
    });
    page = await mount(<QuickConnectDialog workspaceId="ws1" onClose={() => {}} />);
    await settle();
    expect(localStorage.getItem(CONNECTION_FORM_KEY)).not.toContain("tok3n");
    expect(page.host.textContent).toContain("Its user and token are kept in the OS keychain");
    await click(buttonNamed(page.host, "Connect"));
    await settle();
    expect(calls("activate_profile")).toEqual([{ profileKey: "rest_json:https://api.example/v1:items", workspaceId: "ws1" }]);
    const config = JSON.parse((calls("register_connection_profile")[0] as { publicConfigJson: string }).publicConfigJson);
    expect([config.restUrl, config.keychainSecrets]).toEqual(["https://api.example/v1", ["restUrlUserinfo"]]);
    const remembered = localStorage.getItem(CONNECTION_FORM_KEY) ?? "";
    expect([remembered.includes("tok3n"), JSON.parse(remembered).restUrl]).toEqual([false, "https://api.example/v1"]);

    // A typed secret would replace the stored one whole, user and token included: refused first.
    const bearer = page.host.querySelector<HTMLInputElement>('input[type="password"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(bearer, "new-bearer");
      bearer.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(buttonNamed(page.host, "Test"));
    await settle();
    expect(page.host.textContent).toContain("type the URL with its user and token again to change another secret");
    expect(calls("configure_rest_json_engine")).toEqual([]);
  });

  it.each([
    ["Test", "Testing…"],
    ["Connect", "Connecting…"],
  ])("%s says it is working while its install waits, and the other button waits too", async (idle, working) => {
    const held = heldAnswers();
    installFakeShell({
      load_connection_credentials: { stored: true, fields: ["password"] },
      activate_profile: held.answer,
      register_connection_profile: null,
      touch_connection_profile: null,
      get_analytical_session: { epoch: 1 },
    });
    page = await mount(<QuickConnectDialog workspaceId="ws1" initial={pg} onClose={() => {}} />);
    const buttons = () => [...page!.host.querySelectorAll(".dialog-actions button, button")].filter((b) => /^(Test|Connect)/.test(b.textContent ?? ""));
    const shown = () => buttons().map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);
    await click(buttonNamed(page.host, idle));
    for (let i = 0; i < 50 && !held.calls(); i++) await settle();
    const whileHeld = shown();
    // Released before any check, so the page's one install queue is free for the next test.
    await held.release(0, { tables: ["a"] });
    await settle();
    expect(whileHeld).toEqual(["Test", "Connect"].map((name) => [name === idle ? working : name, true]));
    expect(shown()).toEqual([["Test", false], ["Connect", false]]);
  });

  it("with remember off deletes the stored secret after connecting", async () => {
    const { calls } = installFakeShell({
      load_connection_credentials: null,
      configure_postgres_engine: ["t"],
      delete_connection_credentials: null,
      register_connection_profile: null,
      touch_connection_profile: null,
    });
    page = await mount(<QuickConnectDialog workspaceId="ws1" initial={pg} onClose={() => {}} />);
    await click(page.host.querySelector('input[type="checkbox"]'));
    const password = page.host.querySelector<HTMLInputElement>('input[type="password"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(password, "pw");
      password.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(buttonNamed(page.host, "Connect"));
    expect(calls("delete_connection_credentials")).toEqual([{ profileKey: "postgres:db:5432:sales:ann", workspaceId: "ws1" }]);
    expect(calls("configure_postgres_engine")[0]).toMatchObject({ password: "pw", sslMode: "require" });
  });

  it("gives two Trino users of one catalog and schema two profiles and two keychain entries", async () => {
    const keys: unknown[] = [];
    for (const user of ["ann", "bob"]) {
      const { calls } = installFakeShell({ load_connection_credentials: null, configure_trino_engine: ["t"], save_connection_credentials: null, register_connection_profile: null, touch_connection_profile: null });
      page = await mount(<QuickConnectDialog workspaceId="ws1" initial={{ provider: "trino", host: "tr", port: 8080 }} onClose={() => {}} />);
      const userField = page.host.querySelector<HTMLInputElement>('input[type="password"]')!;
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(userField, user);
        userField.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await click(buttonNamed(page.host, "Connect"));
      expect(calls("configure_trino_engine")[0]).toMatchObject({ username: user });
      keys.push(calls("save_connection_credentials")[0]?.profileKey);
      page.unmount();
      page = null;
      removeFakeShell();
    }
    expect(keys).toEqual(["trino:tr:8080:hive:default:ann", "trino:tr:8080:hive:default:bob"]);
  });
});

// The dialog as a screen holds it: closing it takes it off the page.
function Opened({ onClosed }: { onClosed?: () => void }) {
  const [open, setOpen] = useState(true);
  return open ? <QuickConnectDialog workspaceId="ws1" initial={pg} onClose={() => { setOpen(false); onClosed?.(); }} /> : null;
}

describe("Cancel in the quick connection dialog", () => {
  // An earlier install is held, so the dialog's own waits its turn; or the dialog's own is held,
  // so it is out when the user cancels.
  it.each<[string, "Test" | "Connect", "waiting" | "out", string[]]>([
    ["Testing…, waiting its turn: nothing is sent", "Test", "waiting", []],
    ["Connecting…, waiting its turn: nothing is sent", "Connect", "waiting", []],
    ["Connecting…, its activation out: the profile is not touched and no reveal is offered", "Connect", "out", ["register_connection_profile", "activate_profile"]],
  ])("%s", async (_case, button, when, sentByDialog) => {
    const held = heldAnswers();
    const { bridge } = installFakeShell({
      load_connection_credentials: { stored: true, fields: ["password"] },
      configure_local_engine: when === "waiting" ? held.answer : ["t"],
      activate_profile: when === "out" ? held.answer : { tables: ["a"] },
      register_connection_profile: null,
      touch_connection_profile: null,
      get_analytical_session: { epoch: 5, activeProfileKey: "postgres:db:5432:sales:ann", activeLabel: "Sales", engineKind: "postgresql" },
    });
    const earlier = when === "waiting" ? installEngine(bridge.invoke as Invoke, "configure_local_engine", { path: "/d" }, { via: "configure", profileKey: null, label: "/d" }, false) : null;
    page = await mount(<Opened />);
    const before = (bridge.invoke as unknown as { mock: { calls: unknown[][] } }).mock.calls.length;
    await click(buttonNamed(page.host, button));
    for (let i = 0; i < 50 && !held.calls(); i++) await settle();
    await click(buttonNamed(page.host, "Cancel"));
    expect(page.host.querySelector(".connect-dialog")).toBeNull();
    await held.release(0, when === "waiting" ? ["t"] : { tables: ["a"] });
    await earlier;
    for (let i = 0; i < 10; i++) await settle();
    const sent = (bridge.invoke as unknown as { mock: { calls: unknown[][] } }).mock.calls.slice(before).map(([name]) => name).filter((n) => n !== "get_analytical_session" && n !== "load_connection_credentials");
    expect(sent).toEqual(sentByDialog);
    if (when === "out") expect(activeConnection.value).toMatchObject({ reveal: false, session: { profileKey: "postgres:db:5432:sales:ann", epoch: 5 } });
  });
});
