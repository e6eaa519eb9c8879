import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, typeInto, type Mounted } from "../testing/mount";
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
    // The list shown is read once; the save's own check reads the policies apart.
    expect(calls("list_agent_policies").filter((a) => (a as { limit: number }).limit === 50)).toHaveLength(1);
  });
});

describe("an agent policy's id", () => {
  const GUARD = { policyId: "default", name: "Guardrails", policyJson: '{"deny_kinds":["sql_patch"]}' };
  function policyShell() {
    const policies = [GUARD];
    const shell = installFakeShell({
      list_agent_policies: () => policies,
      get_workspace_llm_settings: stored,
      upsert_agent_policy: ({ input }: { input: { policyId: string; name: string; policyJson: string } }) => {
        const at = policies.findIndex((p) => p.policyId === input.policyId);
        if (at >= 0) policies[at] = input;
        else policies.push(input);
        return input;
      },
    });
    return { ...shell, policies };
  }
  const section = (label: string) => page!.host.querySelector(`[aria-label="${label}"]`)!;
  const field = (label: string, name: string) => [...section(label).querySelectorAll("label")].find((l) => l.textContent?.startsWith(name))!.querySelector("input, textarea")!;

  it("Agent policies: the prefilled id another policy holds is refused", async () => {
    const { calls, policies } = policyShell();
    page = await mount(<PoliciesTab />);
    await click(buttonNamed(section("Agent policies"), "Save policy"));
    expect(section("Agent policies").textContent).toContain("default is already used by Guardrails.");
    expect(calls("upsert_agent_policy")).toEqual([]);
    expect(policies).toEqual([GUARD]);
  });

  it("Policy-as-code opens the stored policy of its id, and Save edits it, keeping what its fields do not show", async () => {
    const stored = { denyKinds: ["sql_patch"], requireApprovalRiskTiers: ["high"], ownerAllowlist: ["ops"], maxToolCallsPerSession: 5, note: "kept" };
    const { calls, policies } = policyShell();
    policies[0] = { ...GUARD, policyJson: JSON.stringify(stored) };
    page = await mount(<PoliciesTab />);
    const checkbox = section("Policy-as-code").querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    const shown = () => [field("Policy-as-code", "Display name"), field("Policy-as-code", "Max tool calls"), field("Policy-as-code", "Deny kinds")].map((f) => (f as HTMLInputElement).value);
    expect([...shown(), checkbox.checked]).toEqual(["Guardrails", "5", "sql_patch", false]);
    await typeInto(field("Policy-as-code", "Deny kinds"), "sql_patch, execute_compute");
    await click(buttonNamed(section("Policy-as-code"), "Save"));
    await click(buttonNamed(section("Policy-as-code"), "Save"));
    const saved = calls("upsert_agent_policy").map((c) => (c as { input: { policyId: string; name: string; policyJson: string } }).input);
    expect(saved.map((i) => [i.policyId, i.name, JSON.parse(i.policyJson)])).toEqual([
      ["default", "Guardrails", { ...stored, denyKinds: ["sql_patch", "execute_compute"] }],
      ["default", "Guardrails", { ...stored, denyKinds: ["sql_patch", "execute_compute"] }],
    ]);
  });

  it("Policy-as-code refuses to save over a stored policy its fields cannot show", async () => {
    const { calls, policies } = policyShell();
    policies[0] = { ...GUARD, policyJson: "deny everything" };
    page = await mount(<PoliciesTab />);
    await click(buttonNamed(section("Policy-as-code"), "Save"));
    expect(section("Policy-as-code").textContent).toContain("The stored policy default is not a JSON object, so these fields cannot show it; edit it under Agent policies.");
    expect(calls("upsert_agent_policy")).toEqual([]);
  });

  it("a policy opened from the list, or saved from the form, is saved again under its id", async () => {
    const { calls } = policyShell();
    page = await mount(<PoliciesTab />);
    await click(buttonNamed(section("Agent policies"), "Guardrails (default)"));
    await typeInto(field("Agent policies", "policy_json"), '{"deny_kinds":[]}');
    await click(buttonNamed(section("Agent policies"), "Save policy"));
    await typeInto(field("Policy-as-code", "Policy id"), "strict");
    // The stored default it opened has no ceiling of its own to show.
    await typeInto(field("Policy-as-code", "Max tool calls"), "10");
    await click(buttonNamed(section("Policy-as-code"), "Save"));
    await click(buttonNamed(section("Policy-as-code"), "Save"));
    // Only a policy the form did not open or save says it creates: the back end refuses its id when held.
    expect(calls("upsert_agent_policy").map((c) => [(c as { input: { policyId: string } }).input.policyId, (c as { create: boolean }).create])).toEqual([["default", false], ["strict", true], ["strict", false]]);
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
