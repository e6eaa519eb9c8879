import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { activeConnection } from "./activeConnection";
import { buttonNamed, click, mount, typeInto, type Mounted } from "../testing/mount";
import { ConnectionWizard } from "./ConnectionWizard";
import { BUILT_IN_CONNECTORS } from "./connectors";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  activeConnection.value = null;
});

const held = { profile_key: "sales_prod", label: "sales-prod", provider: "bigquery", public_config_json: "{}", has_secret: 1 };
const warehouse = { ...held, profile_key: "warehouse", label: "Warehouse" };
const input = (label: string) => [...page!.host.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;

// Opens the wizard for BigQuery with this machine's credentials detected, and walks to "Name & tag".
async function openToName(profiles: () => unknown) {
  const shell = installFakeShell({
    detect_cloud_credentials: { detected: true, publicConfig: { project_id: "p" } },
    list_connection_profiles: profiles,
    apply_detected_credentials: null,
    register_connection_profile: null,
  });
  const saved: string[] = [];
  page = await mount(<ConnectionWizard connectors={BUILT_IN_CONNECTORS} connectorId="bigquery" workspaceId="ws1" onClose={() => {}} onSaved={(key) => saved.push(key)} />);
  await click(buttonNamed(page.host, "Next"));
  await click(buttonNamed(page.host, "Next"));
  await typeInto(input("Display name"), "Sales (prod)");
  return { ...shell, saved };
}

describe("the add-connection wizard's profile key", () => {
  it("moves a key that follows the name to the first free one before anything is stored, and shows it", async () => {
    const { bridge, calls, saved } = await openToName(() => [held]);
    expect(input("Profile key").value).toBe("sales_prod");
    await click(buttonNamed(page!.host, "Save"));
    const sent = vi.mocked(bridge.invoke).mock.calls.map(([name]) => name).filter((name) => name !== "detect_cloud_credentials");
    expect(sent).toEqual(["list_connection_profiles", "apply_detected_credentials", "register_connection_profile"]);
    expect(calls("list_connection_profiles")).toEqual([{ workspaceId: "ws1" }]);
    expect(calls("apply_detected_credentials")).toEqual([{ profileKey: "sales_prod_2", connectorId: "bigquery", workspaceId: "ws1" }]);
    expect(calls("register_connection_profile")).toMatchObject([{ profileKey: "sales_prod_2", label: "Sales (prod)" }]);
    expect(input("Profile key").value).toBe("sales_prod_2");
    expect(saved).toEqual(["sales_prod_2"]);
  });

  it.each([
    ["a typed key another profile holds", () => [held, warehouse], "warehouse is already used by Warehouse."],
    ["a failed read of the profiles", () => { throw "Knowledge base not initialized"; }, "Knowledge base not initialized"],
  ])("refuses %s, storing nothing", async (_case, profiles, alert) => {
    const { calls, saved } = await openToName(profiles);
    await typeInto(input("Profile key"), "warehouse");
    await click(buttonNamed(page!.host, "Save"));
    expect(page!.host.querySelector('[role="alert"]')?.textContent).toBe(alert);
    expect([calls("apply_detected_credentials"), calls("register_connection_profile"), saved]).toEqual([[], [], []]);
  });
});

describe("the add-connection wizard's keychain save", () => {
  it("shows a refused secret, registers the profile without one, and stores it under the same key on the next Save", async () => {
    let refuse = true;
    const registered: unknown[] = [];
    const { calls } = installFakeShell({
      detect_cloud_credentials: { detected: false },
      list_connection_profiles: () => registered,
      save_connection_credentials: () => {
        if (refuse) throw "Cannot create an item in a locked collection";
        return null;
      },
      register_connection_profile: (args: { profileKey: string; label: string }) => void registered.push({ profile_key: args.profileKey, label: args.label }),
    });
    const saved: string[] = [];
    page = await mount(<ConnectionWizard connectors={BUILT_IN_CONNECTORS} connectorId="postgres" workspaceId="ws1" onClose={() => {}} onSaved={(key) => saved.push(key)} />);
    await typeInto(input("Host"), "db");
    await typeInto(input("Password"), "s3cret");
    await click(buttonNamed(page.host, "Next"));
    await click(buttonNamed(page.host, "Next"));
    await typeInto(input("Display name"), "Sales");
    await click(buttonNamed(page.host, "Save"));
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe(
      "Failed to save credentials to keychain: Cannot create an item in a locked collection. The connection is saved without credentials; Save again to store them.",
    );
    expect(calls("register_connection_profile")).toMatchObject([{ profileKey: "sales", hasSecret: false }]);
    expect(saved).toEqual([]);

    refuse = false;
    await click(buttonNamed(page.host, "Save"));
    expect(calls("save_connection_credentials")).toEqual([1, 2].map(() => ({ profileKey: "sales", secretPayload: '{"password":"s3cret"}', workspaceId: "ws1" })));
    expect(calls("register_connection_profile")).toMatchObject([{ profileKey: "sales", hasSecret: false }, { profileKey: "sales", hasSecret: true }]);
    expect(saved).toEqual(["sales"]);
  });
});

describe("the add-connection wizard's probe", () => {
  it("shows the capabilities of the engine the record names: an install clears them and drops a probe asked before it", async () => {
    const probes = heldAnswers();
    installFakeShell({ detect_cloud_credentials: { detected: true, publicConfig: { project_id: "p" } }, probe_connector_capabilities: probes.answer });
    activeConnection.set({ ...NO_SESSION, epoch: 1 });
    page = await mount(<ConnectionWizard connectors={BUILT_IN_CONNECTORS} connectorId="bigquery" workspaceId="ws1" onClose={() => {}} onSaved={() => {}} />);
    await click(buttonNamed(page.host, "Next"));
    const shown = () => [...page!.host.querySelectorAll(".probe-list li")].map((li) => li.textContent);
    await click(buttonNamed(page.host, "Run probe"));
    await probes.release(0, { capabilities: { supports_writes: true } });
    expect(shown()).toEqual(["supports writes: yes"]);
    await click(buttonNamed(page.host, "Run probe"));
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 2 }));
    expect(shown()).toEqual([]);
    await probes.release(1, { capabilities: { supports_writes: true } });
    expect(shown()).toEqual([]);
    await click(buttonNamed(page.host, "Run probe"));
    await probes.release(2, { capabilities: { supports_writes: false } });
    expect(shown()).toEqual(["supports writes: no"]);
  });
});
