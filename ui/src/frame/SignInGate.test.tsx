import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../App";
import { installFakeShell, removeFakeShell, type Answers } from "../testing/fakeShell";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";

let page: Mounted | null = null;

beforeEach(() => localStorage.setItem("zolan_first_run", "false"));
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  localStorage.clear();
});

const providers = (configured: boolean) => ["google", "microsoft", "github"].map((id) => ({ id, display_name: id, configured }));
const session = { session_id: "s1", issuer: "https://broker.example/", display_name: "Ada Lovelace" };
const base: Answers = {
  list_workspaces: [{ workspace_id: "ws_default", name: "Default", is_default: 1 }],
  get_active_workspace_id: "ws_default",
  get_user_identity: { display_name: null },
};

describe("the sign-in gate in the shell", () => {
  it("with the shipped, unconfigured providers shows the frame and the Unauthenticated badge", async () => {
    installFakeShell({ ...base, identity_list_providers: providers(false), identity_current_session: null });
    page = await mount(<App />);
    expect(page.host.querySelector(".signin-screen")).toBeNull();
    expect(page.host.querySelector(".rail")).not.toBeNull();
    expect(page.host.querySelector(".ws-name")?.textContent).toBe("Default");
    expect(page.host.querySelector(".unauth-badge")?.textContent).toBe("Unauthenticated");
  });

  it("with a configured provider and no session shows only the sign-in screen; signing in shows the frame without a reload", async () => {
    let signedIn = false;
    const { calls } = installFakeShell({
      ...base,
      identity_list_providers: providers(true),
      identity_current_session: () => (signedIn ? session : null),
      identity_sign_in_with: () => {
        signedIn = true;
        return session;
      },
    });
    page = await mount(<App />);
    expect(page.host.querySelector(".rail")).toBeNull();
    expect(page.host.textContent).toContain("Sign in to continue");
    await click(buttonNamed(page.host, "Continue with github"));
    expect(calls("identity_sign_in_with")).toEqual([{ provider: "github" }]);
    expect(page.host.querySelector(".rail")).not.toBeNull();
    expect(page.host.querySelector(".unauth-badge")).toBeNull();
  });

  it("a failed sign-in keeps the screen and shows the error as text", async () => {
    let fail = (_: unknown) => {};
    installFakeShell({
      ...base,
      identity_list_providers: providers(true),
      identity_current_session: null,
      identity_sign_in_with: () => new Promise((_, reject) => (fail = reject)),
    });
    page = await mount(<App />);
    await click(buttonNamed(page.host, "Continue with google"));
    // While the browser is out, every provider waits and the chosen one spins.
    const buttons = [...page.host.querySelectorAll<HTMLButtonElement>(".signin-buttons button")];
    expect(buttons.map((b) => [b.disabled, !!b.querySelector(".spinner")])).toEqual([[true, true], [true, false], [true, false]]);
    await act(async () => fail("sign-in timed out <b>after</b> 300 s"));
    expect(buttons.map((b) => [b.disabled, !!b.querySelector(".spinner")])).toEqual([[false, false], [false, false], [false, false]]);
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("sign-in timed out <b>after</b> 300 s");
    expect(page.host.querySelector("b")).toBeNull();
    expect(page.host.querySelector(".rail")).toBeNull();
  });
});

describe("switching the workspace", () => {
  it("reads Home again for the new workspace", async () => {
    let active = "ws_default";
    const { calls } = installFakeShell({
      ...base,
      list_workspaces: [{ workspace_id: "ws_default", name: "Default" }, { workspace_id: "ws_2", name: "Finance" }],
      get_active_workspace_id: () => active,
      identity_list_providers: providers(false),
      identity_current_session: null,
      switch_workspace: (a: { workspaceId: string }) => {
        active = a.workspaceId;
        return null;
      },
      list_connection_profiles: () => (active === "ws_2" ? [{ profile_id: "p", label: "Finance lake" }] : []),
    });
    page = await mount(<App />);
    expect(page.host.textContent).toContain("No sources yet");
    await click(page.host.querySelector(".ws-button"));
    await click(buttonNamed(page.host, "Finance"));
    expect(calls("switch_workspace")).toEqual([{ workspaceId: "ws_2" }]);
    expect(page.host.querySelector(".ws-name")?.textContent).toBe("Finance");
    expect(page.host.querySelector(".source-row strong")?.textContent).toBe("Finance lake");
  });
});

describe("a back end that is still opening its knowledge base", () => {
  it("the frame waits for the workspace list instead of starting empty", async () => {
    let attempts = 0;
    installFakeShell({
      ...base,
      identity_list_providers: providers(false),
      identity_current_session: null,
      list_workspaces: () => {
        attempts += 1;
        if (attempts < 3) throw "Knowledge base not initialized";
        return [{ workspace_id: "ws_default", name: "Default" }];
      },
    });
    page = await mount(<App />);
    expect(page.host.querySelector(".rail")).toBeNull();
    // Retries come 250 ms apart, and a loaded machine runs timers late: wait for the list itself.
    for (let waited = 0; waited < 4_000 && !page.host.querySelector(".ws-name"); waited += 50)
      await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(attempts).toBe(3);
    expect(page.host.querySelector(".ws-name")?.textContent).toBe("Default");
  });
});

describe("the title bar's workspace menu", () => {
  it("closes on Escape and on a press outside it", async () => {
    installFakeShell({ ...base, identity_list_providers: providers(false), identity_current_session: null });
    page = await mount(<App />);
    const menu = () => page!.host.querySelector('.workspace-switcher [role="menu"]');
    const open = () => click(page!.host.querySelector<HTMLButtonElement>(".ws-button"));
    await open();
    expect(menu()).not.toBeNull();
    await act(async () => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(menu()).toBeNull();
    await open();
    await act(async () => void page!.host.querySelector(".crumb")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(menu()).toBeNull();
  });
});
