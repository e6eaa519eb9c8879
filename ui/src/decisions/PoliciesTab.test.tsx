import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";
import { PoliciesTab } from "./PoliciesTab";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

describe("Agent policies", () => {
  it("keeps a failed save or delete on screen instead of clearing it with the reload", async () => {
    const { calls } = installFakeShell({
      list_agent_policies: [],
      upsert_agent_policy: () => {
        throw "policy_json must be an object";
      },
      delete_agent_policy: () => {
        throw "policy not found: default";
      },
    });
    page = await mount(<PoliciesTab />);
    const panel = () => page!.host.querySelector('[aria-label="Agent policies"]')!.textContent;
    await click(buttonNamed(page.host, "Save policy"));
    expect(panel()).toContain("policy_json must be an object");
    await click(buttonNamed(page.host, "Delete by id"));
    expect(panel()).toContain("policy not found: default");
    expect(calls("list_agent_policies")).toHaveLength(1);
  });
});
