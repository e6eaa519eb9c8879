import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";
import stored from "../testing/records/get_workspace_llm_settings.json";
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

describe("LLM adapter + accuracy", () => {
  it("saves the stored choice back as it was read, and cannot save before the read", async () => {
    const read = heldAnswers();
    const { calls } = installFakeShell({
      list_agent_policies: [],
      get_workspace_llm_settings: read.answer,
      upsert_workspace_llm_settings: ({ input }: { input: Record<string, unknown> }) => ({ ...stored, ...input, offline: input.offline ? 1 : 0 }),
    });
    page = await mount(<PoliciesTab />);
    const save = buttonNamed(page.host, "Save workspace LLM settings") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await read.release(0, { ...stored, accuracyMode: "strict" });
    await click(save);
    // A mode the page does not list is still the stored one, not the first option.
    expect(calls("upsert_workspace_llm_settings")).toEqual([{ input: { adapterId: "ollama-llama3", accuracyMode: "strict", offline: true } }]);
  });
});
