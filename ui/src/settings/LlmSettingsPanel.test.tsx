import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";
import { LlmSettingsPanel } from "./LlmSettingsPanel";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

function typeInto(input: HTMLInputElement, value: string) {
  return act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("language-model settings panel", () => {
  const stored = { provider: "openai", model: "gpt-4o", api_key: "********", base_url: "" };

  it("sends an untouched stored key back as the mask, an emptied one as empty", async () => {
    const { calls } = installFakeShell({ get_llm_config: stored, fetch_available_models: ["gpt-4o"], update_llm_config: null, get_budget_status: {} });
    page = await mount(<LlmSettingsPanel />);
    await click(buttonNamed(page.host, "Save"));
    expect((calls("update_llm_config")[0] as { newConfig: { api_key: string } }).newConfig.api_key).toBe("********");
    expect(page.host.textContent).toContain("Configuration saved.");
    await typeInto(page.host.querySelector<HTMLInputElement>('input[type="password"]')!, "");
    await click(buttonNamed(page.host, "Save"));
    expect((calls("update_llm_config")[1] as { newConfig: { api_key: string } }).newConfig.api_key).toBe("");
  });

  // The back end holds a typed key after a refusal that kept the settings for this run; after
  // any other failure nothing was stored, so the field keeps the key and the next save sends it.
  const KEYCHAIN = "LLM settings saved to /home/u/.varnoth_llm.json, but API key not saved to the keychain (no keychain); the key is kept for this run only";
  const FILE = "LLM settings kept for this run only: settings file /home/u/.varnoth_llm.json not saved (read-only file system)";
  it.each([
    ["the keychain refused it", KEYCHAIN, "********", ["sk-typed", "********", "********"]],
    ["the settings file could not be written", FILE, "********", ["sk-typed", "********", "********"]],
    ["the settings were refused before storing", "invalid value: integer `-1`, expected u32", "sk-typed", ["sk-typed", "sk-typed", "********"]],
    ["the bridge failed", new Error("IPC channel closed"), "sk-typed", ["sk-typed", "sk-typed", "********"]],
  ])("a typed key after a save where %s: the field, then the keys of two more saves that succeed", async (_case, failure, shown, sent) => {
    let refuse = true;
    const { calls } = installFakeShell({
      get_llm_config: { ...stored, api_key: "" },
      fetch_available_models: ["gpt-4o"],
      update_llm_config: () => {
        if (refuse) throw failure;
        return null;
      },
    });
    page = await mount(<LlmSettingsPanel />);
    const key = page.host.querySelector<HTMLInputElement>('input[type="password"]')!;
    await typeInto(key, "sk-typed");
    await click(buttonNamed(page.host, "Save"));
    expect(page.host.querySelector('[role="status"]')?.textContent).toBe(typeof failure === "string" ? failure : failure.message);
    expect(key.value).toBe(shown);
    refuse = false;
    await click(buttonNamed(page.host, "Save"));
    await click(buttonNamed(page.host, "Save"));
    expect(calls("update_llm_config").map((c) => (c as { newConfig: { api_key: string } }).newConfig.api_key)).toEqual(sent);
    expect(page.host.textContent).toContain("Configuration saved.");
  });

  it("selects the first listed model when the provider lacks the current one", async () => {
    const { calls } = installFakeShell({ get_llm_config: { ...stored, model: "old" }, fetch_available_models: ["new-a", "new-b"], update_llm_config: null });
    page = await mount(<LlmSettingsPanel />);
    await click(buttonNamed(page.host, "Save"));
    expect((calls("update_llm_config")[0] as { newConfig: { model: string } }).newConfig.model).toBe("new-a");
  });

  it("keeps the form disabled until the stored settings arrive, so nothing overwrites them", async () => {
    let answer: (c: unknown) => void = () => {};
    installFakeShell({ get_llm_config: () => new Promise((r) => (answer = r)), fetch_available_models: [], update_llm_config: null });
    page = await mount(<LlmSettingsPanel />);
    const select = page.host.querySelector<HTMLSelectElement>("select")!;
    expect(select.matches(":disabled")).toBe(true);
    expect(buttonNamed(page.host, "Save")!.matches(":disabled")).toBe(true);
    await act(async () => answer(stored));
    expect(select.matches(":disabled")).toBe(false);
    expect(select.value).toBe("openai");
  });
});
