import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, typeInto, type Mounted } from "../testing/mount";
import { ContractsTab } from "./ContractsTab";
import { GovernScreen } from "./GovernScreen";
import { QualityScreen } from "./QualityScreen";
import { DqRuleDialog } from "../pipelines/govern/DqRuleDialog";
import { RulesBoard } from "./RulesBoard";
import { RULE_SCOPE_NOTE } from "./RuleScopeNote";
import { SuggestionsDialog } from "./SuggestionsDialog";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const change = (el: Element, value: string) =>
  act(async () => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });

const rule = { rule_id: "orders_total", name: "Orders total", rule_json: JSON.stringify({ scope: "orders", expectations: [{ id: "e1", kind: "not_null", column: "total" }], severity_default: "warn" }), severity: "warn" };

describe("quality screens through the shell", () => {
  it("saving a rule with another contract unbinds the old one and binds the new one", async () => {
    const order: string[] = [];
    const { calls } = installFakeShell({
      list_dq_rules: [rule],
      // As the back end lists them: keyed by `run_id`.
      list_recent_pipeline_runs: [{ run_id: "run_1", pipeline_id: "daily" }],
      list_dq_run_reports: [{ rule_id: "orders_total", passed: 0, created_at: "2026-01-01T00:00:00Z", details_json: '{"message":"2 nulls"}' }],
      get_embedding_status: { available: false },
      semantic_contract_list: [{ id: "c_old", name: "Orders v1", version: 1, dataset_id: "ds_orders" }, { id: "c_new", name: "Orders v2", version: 2, dataset_id: "ds_orders" }],
      semantic_contract_get_binding_for_rule: { contract_id: "c_old", rule_id: "orders_total" },
      upsert_dq_rule: () => void order.push("upsert"),
      semantic_contract_unbind_rule: () => void order.push("unbind"),
      semantic_contract_bind_rule: () => void order.push("bind"),
    });
    page = await mount(<RulesBoard />);
    await settle();
    expect(page.host.textContent).toContain("1 fail");
    expect(buttonNamed(page.host, "Failing")?.textContent).toBe("Failing 1");
    await click(buttonNamed(page.host, "Orders total"));
    await settle();
    await change(page.host.querySelector('select:not([aria-label])') ?? [...page.host.querySelectorAll("select")].find((s) => s.textContent?.includes("— None —"))!, "c_new");
    await click(buttonNamed(page.host, "Save rule"));
    expect(order).toEqual(["upsert", "unbind", "bind"]);
    expect(calls("upsert_dq_rule")[0]).toMatchObject({ ruleId: "orders_total", name: "Orders total", severity: "warn" });
    expect(calls("semantic_contract_unbind_rule")).toEqual([{ contractId: "c_old", ruleId: "orders_total" }]);
    expect(calls("semantic_contract_bind_rule")).toEqual([{ contractId: "c_new", ruleId: "orders_total" }]);
  });

  it("a refused save shows the command's own words in the editor", async () => {
    installFakeShell({
      list_dq_rules: [], list_recent_pipeline_runs: [], semantic_contract_list: [], get_embedding_status: { available: false },
      upsert_dq_rule: () => { throw "checks[0] expectation not_null requires column"; },
    });
    page = await mount(<RulesBoard />);
    await click(buttonNamed(page.host, "Draft a rule"));
    await change(page.host.querySelector('input[placeholder="Orders must have non-null totals"]')!, "Totals");
    await click(buttonNamed(page.host, "Save rule"));
    await settle();
    expect(page.host.querySelector('.rule-editor [role="alert"]')?.textContent).toBe("checks[0] expectation not_null requires column");
  });

  it("Cancel after a refused save leaves no refusal on the board; a later save that succeeds clears it too", async () => {
    let refuse = true;
    installFakeShell({
      list_dq_rules: [], list_recent_pipeline_runs: [], semantic_contract_list: [], get_embedding_status: { available: false },
      upsert_dq_rule: () => { if (refuse) throw "expectations[0] expectation not_null requires column"; },
    });
    page = await mount(<RulesBoard />);
    const board = () => page!.host.querySelector('.rules-board [role="alert"]');
    const refusedSave = async () => {
      await click(buttonNamed(page!.host, "Draft a rule"));
      await change(page!.host.querySelector('input[placeholder="Orders must have non-null totals"]')!, "Totals");
      await click(buttonNamed(page!.host, "Save rule"));
      await settle();
      expect(page!.host.querySelector('.rule-editor [role="alert"]')?.textContent).toBe("expectations[0] expectation not_null requires column");
    };
    await refusedSave();
    await click(buttonNamed(page.host, "Cancel"));
    await settle();
    expect(page.host.querySelector(".rules-board")).not.toBeNull();
    expect(board()).toBeNull();

    await refusedSave();
    refuse = false;
    await click(buttonNamed(page.host, "Save rule"));
    await settle();
    expect(page.host.querySelector(".rules-board")).not.toBeNull();
    expect(board()).toBeNull();
  });

  it("a refused save's banner goes with its editor also when the ask bar opened a new rule over it", async () => {
    installFakeShell({
      list_dq_rules: [rule], list_recent_pipeline_runs: [], semantic_contract_list: [], get_embedding_status: { available: false }, semantic_contract_get_binding_for_rule: null,
      upsert_dq_rule: () => { throw "expectations[0] expectation not_null requires column"; },
    });
    page = await mount(<QualityScreen phase="quality" />);
    await click(buttonNamed(page.host, "Orders total"));
    await settle();
    await click(buttonNamed(page.host, "Save rule"));
    await settle();
    expect(page.host.querySelector('.rule-editor [role="alert"]')?.textContent).toBe("expectations[0] expectation not_null requires column");
    await change(page.host.querySelector('input[aria-label="Describe a rule"]')!, "ids are unique");
    await click(buttonNamed(page.host.querySelector(".quality-screen > .row")!, "Draft"));
    await settle();
    expect(page.host.textContent).toContain("Draft a new rule");
    await click(buttonNamed(page.host, "Cancel"));
    await settle();
    expect(page.host.querySelector(".rules-board")).not.toBeNull();
    expect(page.host.querySelector('.rules-board [role="alert"]')).toBeNull();
  });

  it("Gate reports list the rules a run's gate could not test, from the run's log lines", async () => {
    const refusedLine = (rule: string, error: string) => ({ level: "warn", message: `DQ evaluation failed (non-fatal): ${rule}: ${error}`, detail_json: JSON.stringify({ error, rule_id: rule }) });
    installFakeShell({
      list_dq_rules: [rule, { rule_id: "iata_unique", name: "IATA codes unique", rule_json: "{}", severity: "block" }],
      list_recent_pipeline_runs: [{ run_id: "run_1", pipeline_id: "daily" }, { run_id: "run_2", pipeline_id: "empty" }],
      list_dq_run_reports: ({ runId }: { runId: string }) => (runId === "run_1" ? [{ rule_id: "orders_total", passed: 0, created_at: "2026-01-01T00:00:00Z", details_json: "{}" }] : []),
      list_pipeline_run_logs: ({ runId }: { runId: string }) =>
        runId === "run_1"
          ? [
              { level: "info", message: "Step data: ok (3 rows)", detail_json: "{}" },
              refusedLine("iata_unique", 'Binder Error: Referenced column "iata" not found'),
              // Evaluated again later in the same run: its report counts, not the old refusal.
              refusedLine("orders_total", "Binder Error: gone"),
              { level: "warn", message: "DQ evaluation failed (non-fatal): pipeline has no executable sql node for DQ evaluation", detail_json: JSON.stringify({ error: "pipeline has no executable sql node for DQ evaluation" }) },
            ]
          : [],
      get_embedding_status: { available: false },
    });
    page = await mount(<RulesBoard />);
    await settle();
    await click(buttonNamed(page.host, "Gate reports"));
    await settle();
    const section = () => page!.host.querySelector('.gate-reports [aria-label="Not evaluated"]');
    expect(section()?.querySelectorAll("li")).toHaveLength(1);
    expect(section()?.textContent).toContain("IATA codes unique");
    expect(section()?.textContent).toContain('Binder Error: Referenced column "iata" not found');
    expect(page.host.querySelector(".gate-reports")?.textContent).toContain("1 failing");

    // A run without reports: the empty state says rules keep no scope.
    await click([...page.host.querySelectorAll(".gate-reports .dataset-list button")].find((b) => b.textContent?.includes("empty")));
    await settle();
    expect(page.host.textContent).toContain("No DQ results recorded for this run");
    expect(page.host.querySelector(".gate-reports")?.textContent).toContain(RULE_SCOPE_NOTE);
    expect(section()).toBeNull();
  });

  it("says beside both scope fields and on the board that stored rules keep no scope", async () => {
    installFakeShell({ list_dq_rules: [rule], list_recent_pipeline_runs: [], semantic_contract_list: [], get_embedding_status: { available: false }, semantic_contract_get_binding_for_rule: null });
    page = await mount(<RulesBoard />);
    await settle();
    expect(page.host.querySelector(".rules-board header")?.textContent).toContain(RULE_SCOPE_NOTE);
    await click(buttonNamed(page.host, "Draft a rule"));
    const scopeField = [...page.host.querySelectorAll(".rule-editor label")].find((l) => l.textContent?.startsWith("Scope"));
    expect(scopeField?.textContent).toContain(RULE_SCOPE_NOTE);
    page.unmount();

    page = await mount(<DqRuleDialog onClose={() => {}} onSaved={() => {}} />);
    const appliesTo = [...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent?.startsWith("Applies to"));
    expect(appliesTo?.textContent).toContain(RULE_SCOPE_NOTE);
  });

  it("the ask bar fills the open editor's drafting box, and opens a new rule from an edited one", async () => {
    installFakeShell({ list_dq_rules: [rule], list_recent_pipeline_runs: [], semantic_contract_list: [], get_embedding_status: { available: false }, semantic_contract_get_binding_for_rule: null });
    page = await mount(<QualityScreen phase="quality" />);
    const ask = async (text: string) => {
      await change(page!.host.querySelector('input[aria-label="Describe a rule"]')!, text);
      await click(buttonNamed(page!.host.querySelector(".quality-screen > .row")!, "Draft"));
      await settle();
    };
    const box = () => page!.host.querySelector<HTMLInputElement>('input[aria-label="Describe the rule"]');
    await click(buttonNamed(page.host, "Draft a rule"));
    await change(page.host.querySelector('input[placeholder="Orders must have non-null totals"]')!, "Kept name");
    await ask("email must never be null");
    expect(box()?.value).toBe("email must never be null");
    await ask("email must never be null");
    expect(box()?.value).toBe("email must never be null");
    expect(page.host.querySelector<HTMLInputElement>('input[placeholder="Orders must have non-null totals"]')?.value).toBe("Kept name");

    await click(buttonNamed(page.host, "Cancel"));
    await settle();
    await click(buttonNamed(page.host, "Orders total"));
    await settle();
    expect(page.host.textContent).toContain("Edit rule");
    await ask("ids are unique");
    expect(page.host.textContent).toContain("Draft a new rule");
    expect(box()?.value).toBe("ids are unique");
  });

  it("reads whether semantic search is available once for both tabs", async () => {
    const { calls } = installFakeShell({ list_dq_rules: [], list_recent_pipeline_runs: [], semantic_contract_list: [], get_embedding_status: { available: true } });
    page = await mount(<QualityScreen phase="quality" />);
    const search = () => page!.host.querySelector('input[aria-label="Semantic search"]');
    expect(search()).not.toBeNull();
    for (const tab of ["Contracts", "Rules", "Contracts"]) {
      await click([...page.host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === tab));
      await settle();
      expect(search()).not.toBeNull();
    }
    expect(calls("get_embedding_status")).toHaveLength(1);
  });

  it("refuses contract text that is not JSON before any call", async () => {
    const { calls } = installFakeShell({ semantic_contract_list: [], get_embedding_status: { available: false } });
    page = await mount(<ContractsTab />);
    await change(page.host.querySelector("textarea")!, "{ not json");
    await click(buttonNamed(page.host, "Save contract"));
    expect(page.host.textContent).toContain("JSON is not parseable");
    expect(calls("semantic_contract_upsert")).toEqual([]);
  });

  it("an access grant is stored and the listed grants are read again", async () => {
    const grants = [{ grant_id: "g1", principal: "ana", level: "read", scope: "workspace" }];
    const { calls } = installFakeShell({
      list_acl_grants: () => [...grants],
      upsert_acl_grant: (args: { principal: string; level: string; scope: string }) => void grants.push({ grant_id: "g2", ...args }),
    });
    page = await mount(<GovernScreen />);
    await click(buttonNamed(page.host, "Access"));
    await settle();
    expect(page.host.textContent).toContain("ana · read · workspace");
    await change(page.host.querySelector('[aria-label="Principal"]')!, "bo");
    await click(buttonNamed(page.host, "Grant"));
    await settle();
    expect(calls("upsert_acl_grant")[0]).toMatchObject({ principal: "bo", level: "read", scope: "workspace" });
    expect(calls("list_acl_grants")).toHaveLength(2);
    expect(page.host.textContent).toContain("bo · read · workspace");
  });

  it("keeps the suggestions read after Suggest rules shown when the opening read answers last", async () => {
    const suggestions = heldAnswers();
    installFakeShell({ dq_list_rule_suggestions: suggestions.answer, dq_suggest_rules_from_profile: [] });
    page = await mount(<SuggestionsDialog onClose={() => {}} onAccepted={() => {}} />);
    const [dataset, table] = page.host.querySelectorAll("input");
    await change(dataset, "ds_orders");
    await change(table, "orders");
    await click(buttonNamed(page.host, "Suggest rules"));
    expect(suggestions.calls()).toBe(2);
    await suggestions.release(1, [{ id: "newer_total_not_null" }]);
    await suggestions.release(0, [{ id: "older_id_unique" }]);
    await settle();
    expect(page.host.textContent).toContain("newer_total_not_null");
    expect(page.host.textContent).not.toContain("older_id_unique");
  });
});

describe("PII detection", () => {
  const record = (profileKey: string | null, label: string, epoch: number) => act(async () => activeConnection.set({ ...NO_SESSION, profileKey, label, epoch }));
  const storedTags = () => (page!.host.textContent?.includes("Stored tags") ? [...page!.host.querySelectorAll("li.row .mono")].map((e) => e.textContent) : null);
  const panel = () => page!.host.querySelector('[aria-label="PII detection"]')!;
  const status = () => panel().querySelector('[role="status"]')?.textContent ?? null;
  const openPanel = async () => {
    page = await mount(<GovernScreen />);
    await click(buttonNamed(page.host, "Private data"));
  };

  it("follows the frame's record: a folder names no connection, an activation names its own", async () => {
    const { calls } = installFakeShell({
      list_pii_tags: ({ profileKey }: { profileKey: string }) => (profileKey === "pg_sales" ? [{ table_name: "customers", column_name: "email", pii_class: "EMAIL" }] : []),
      get_schema_info: { tables: [{ name: "people", columns: [{ name: "phone" }] }] },
      scan_pii: ({ profileKey }: { profileKey: string }) => ({ profile_key: profileKey, tagged_columns: [{ table_name: "people", column_name: "phone", pii_class: "PHONE" }], total_columns_scanned: 1 }),
    });
    await record("pg_sales", "Sales", 41);
    await openPanel();
    expect(storedTags()).toEqual(["customers.email"]);
    await record(null, "/data/hr", 42);
    expect(storedTags()).toBeNull();
    await click(buttonNamed(panel(), "Scan"));
    expect(status()).toBe("Scan failed: no active connection.");
    expect(calls("scan_pii")).toEqual([]);
    await record("bq_events", "Events", 43);
    await settle();
    expect(storedTags()).toEqual([]);
    await click(buttonNamed(panel(), "Scan"));
    expect(calls("scan_pii")).toEqual([expect.objectContaining({ profileKey: "bq_events" })]);
    expect(calls("list_pii_tags")).toEqual([{ profileKey: "pg_sales" }, { profileKey: "bq_events" }]);
    expect(calls("get_active_profile_key")).toEqual([]);
  });

  it("previews no scan that answers after the engine changed, and drops a preview when it changes", async () => {
    const scans = heldAnswers();
    installFakeShell({ list_pii_tags: [], get_schema_info: { tables: [] }, scan_pii: scans.answer });
    await record("pg_sales", "Sales", 51);
    await openPanel();
    await click(buttonNamed(panel(), "Scan"));
    await record("pg_sales", "Sales", 52);
    await scans.release(0, { profile_key: "pg_sales", tagged_columns: [], total_columns_scanned: 3 });
    expect(page!.host.textContent).not.toContain("Preview");
    await click(buttonNamed(panel(), "Scan"));
    await scans.release(1, { profile_key: "pg_sales", tagged_columns: [], total_columns_scanned: 4 });
    expect(page!.host.textContent).toContain("Preview — 4 columns scanned");
    await record(null, "/data/hr", 53);
    expect(page!.host.textContent).not.toContain("Preview");
    expect(buttonNamed(panel(), "Save tags")).toBeUndefined();
  });
});

describe("policy tags", () => {
  type Tag = { tag_id: string; name: string; description: string | null };
  it("refuses a typed id another tag holds, and edits the tag it opened or saved", async () => {
    const stored: Tag[] = [{ tag_id: "pii", name: "Personal data", description: null }];
    const { calls } = installFakeShell({
      list_policy_tags: () => stored,
      upsert_policy_tag: ({ tagId, name, description }: { tagId: string; name: string; description: string | null }) => {
        const tag = { tag_id: tagId, name, description };
        const at = stored.findIndex((t) => t.tag_id === tagId);
        if (at < 0) stored.push(tag);
        else stored[at] = tag;
        return tag;
      },
    });
    page = await mount(<GovernScreen />);
    await click(buttonNamed(page.host, "Data rules"));
    const panel = page.host.querySelector('[aria-label="Policy tags"]')!;
    const fill = async (id: string, name: string) => {
      await typeInto(panel.querySelector('[aria-label="Tag id"]')!, id);
      await typeInto(panel.querySelector('[aria-label="Tag name"]')!, name);
    };
    const save = () => click(buttonNamed(panel, "Save tag"));

    await fill("pii", "Finance");
    await save();
    expect(panel.textContent).toContain("pii is already used by Personal data.");
    expect(calls("upsert_policy_tag")).toEqual([]);

    // A new id saves, and saving the same form again edits that tag.
    await fill("finance", "Finance");
    await save();
    await typeInto(panel.querySelector('[aria-label="Tag name"]')!, "Finance data");
    await save();
    // An opened tag is edited under its id.
    await click(panel.querySelector('[aria-label="Edit tag pii"]'));
    await typeInto(panel.querySelector('[aria-label="Tag name"]')!, "Personal information");
    await save();
    await settle();
    expect(stored.map((t) => [t.tag_id, t.name])).toEqual([["pii", "Personal information"], ["finance", "Finance data"]]);
    // Only the new tag's save says it creates, so the back end refuses its id if another tag holds it.
    expect(calls("upsert_policy_tag").map((c) => (c as { create: boolean }).create)).toEqual([true, false, false]);
  });
});
