import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, typeInto, type Mounted } from "../testing/mount";
import { ConnectionWizard } from "./ConnectionWizard";
import { BUILT_IN_CONNECTORS } from "./connectors";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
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
    expect(calls("apply_detected_credentials")).toEqual([{ profileKey: "sales_prod_2", connectorId: "bigquery" }]);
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
