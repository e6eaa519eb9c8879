import { describe, expect, it } from "vitest";
import { canSave, upsertArgs, type CatalogDraft } from "./lakehouseCatalogs";
import { budgetNumber, modelUsable, pickModel, thirdFieldLabel } from "./llmSettings";

describe("language-model settings", () => {
  it.each([
    [{ provider: "ollama", model: "llama3", api_key: "", base_url: "" }, true],
    [{ provider: "ollama", model: "", api_key: "", base_url: "x" }, false],
    [{ provider: "local_embedded", model: "", api_key: "", base_url: "/models" }, true],
    [{ provider: "anthropic", model: "claude", api_key: "", base_url: "" }, false],
    [{ provider: "", model: "m", api_key: "k", base_url: "" }, false],
  ])("usable %j: %s", (c, yes) => {
    expect(modelUsable(c)).toBe(yes);
  });
  it("names the third field by provider and place", () => {
    expect([thirdFieldLabel("ollama", "studio"), thirdFieldLabel("local_embedded", "dialog"), thirdFieldLabel("gemini", "studio")]).toEqual(["Base URL", "Model Directory / URL", "API Key"]);
  });
  it("reads empty budget numbers and replaces a model the provider lacks", () => {
    expect([budgetNumber("", "daily_budget_usd"), budgetNumber("", "budget_alert_threshold"), budgetNumber("12.5", "daily_budget_usd")]).toEqual([0, 0.8, 12.5]);
    expect([pickModel("llama3", ["qwen", "mistral"]), pickModel("qwen", ["qwen"]), pickModel("llama3", [])]).toEqual(["qwen", "qwen", "llama3"]);
  });
});

describe("lakehouse catalogs", () => {
  const unity: CatalogDraft = { workspaceId: "default", name: "lake", kind: "unity", values: { workspace_url: "https://w" }, secret: "", secretEdited: false };
  it.each([
    ["untouched", {}, null],
    ["edited", { secret: "tok", secretEdited: true }, "tok"],
    ["emptied", { secret: "", secretEdited: true }, ""],
  ])("an %s secret is sent as %j", (_, change, payload) => {
    expect(upsertArgs({ ...unity, ...change }).secret_payload).toBe(payload);
  });
  it("keeps only the kind's non-empty fields and needs the required ones", () => {
    const glue: CatalogDraft = { ...unity, kind: "glue", values: { region: "eu-west-1", catalog_id: " ", workspace_url: "stray" }, secret: "x", secretEdited: true };
    expect(upsertArgs(glue)).toEqual({ workspace_id: "default", name: "lake", kind: "glue", config_json: '{"region":"eu-west-1"}', secret_payload: null });
    expect(canSave({ ...unity, kind: "biglake", values: { project_id: "p", location: "us" } })).toBe(false);
  });
});
