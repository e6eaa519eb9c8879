import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, typeInto, type Mounted } from "../testing/mount";
import { RuleEditor } from "./RuleEditor";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const stored = (rule_id: string, name: string) => ({ rule_id, name, rule_json: JSON.stringify({ scope: "orders", expectations: [{ id: "e1", expectation: "not_null", column: "total" }] }), severity: "warn" });
const input = (label: string) => [...page!.host.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;

function shell(rules: () => unknown) {
  return installFakeShell({ semantic_contract_list: [], semantic_contract_get_binding_for_rule: null, list_dq_rules: rules, upsert_dq_rule: null });
}

describe("the rule editor's id", () => {
  it.each([
    ["a free id follows the name", () => [], null, { id: "orders_total" }],
    ["an id the name gives that other rules hold moves to the first free suffix", () => [stored("orders_total", "Orders"), stored("orders_total_2", "Orders again")], null, { id: "orders_total_3" }],
    ["a typed id another rule holds is refused", () => [stored("no_nulls", "No nulls")], "no_nulls", { alert: "no_nulls is already used by No nulls." }],
    ["a failed read of the rules refuses the save", () => { throw "Knowledge base not initialized"; }, null, { alert: "Knowledge base not initialized" }],
  ])("%s", async (_case, rules, typed, expected) => {
    const { calls } = shell(rules);
    let saved = 0;
    page = await mount(<RuleEditor rule={null} onSaved={() => saved++} onCancel={() => {}} onBanner={() => {}} />);
    await typeInto(input("Name"), "Orders total");
    if (typed) await typeInto(input("Rule id"), typed);
    await click(buttonNamed(page.host, "Save rule"));
    expect(calls("list_dq_rules")).toEqual([{ limit: 1000 }]);
    if ("id" in expected) {
      expect(calls("upsert_dq_rule")).toMatchObject([{ ruleId: expected.id, name: "Orders total", create: true }]);
      expect(input("Rule id").value).toBe(expected.id);
      expect(saved).toBe(1);
    } else {
      expect(page.host.querySelector('[role="alert"]')?.textContent).toBe(expected.alert);
      expect([calls("upsert_dq_rule"), saved]).toEqual([[], 0]);
    }
  });

  it("after a failed binding, saves the same rule again and retries only the binding left", async () => {
    const rules: ReturnType<typeof stored>[] = [];
    let bindFails = true;
    const { calls } = installFakeShell({
      semantic_contract_list: [{ id: "c1", name: "Orders contract", version: 1, dataset_id: "ds_orders" }],
      semantic_contract_get_binding_for_rule: null,
      list_dq_rules: () => rules,
      upsert_dq_rule: (a: { ruleId: string; name: string }) => void rules.push(stored(a.ruleId, a.name)),
      semantic_contract_bind_rule: () => {
        if (bindFails) throw "contract store busy";
        return null;
      },
    });
    let saved = 0;
    page = await mount(<RuleEditor rule={null} onSaved={() => saved++} onCancel={() => {}} onBanner={() => {}} />);
    await typeInto(input("Name"), "Orders total");
    await typeInto(page.host.querySelector("select:not([aria-label])")!, "c1");
    await click(buttonNamed(page.host, "Save rule"));
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("Rule saved, but binding update failed: contract store busy");
    await typeInto(input("Name"), "Order totals");
    expect(input("Rule id")).toMatchObject({ value: "orders_total", disabled: true });
    bindFails = false;
    await click(buttonNamed(page.host, "Save rule"));
    expect(calls("upsert_dq_rule")).toMatchObject([{ ruleId: "orders_total", name: "Orders total", create: true }, { ruleId: "orders_total", name: "Order totals", create: false }]);
    expect(calls("semantic_contract_bind_rule")).toEqual([{ contractId: "c1", ruleId: "orders_total" }, { contractId: "c1", ruleId: "orders_total" }]);
    expect(calls("list_dq_rules")).toHaveLength(1);
    expect(saved).toBe(1);
  });

  it("saves an opened rule under its own id", async () => {
    const { calls } = shell(() => [stored("orders_total", "Orders total")]);
    page = await mount(<RuleEditor rule={{ ...stored("orders_total", "Orders total"), id: "orders_total" }} onSaved={() => {}} onCancel={() => {}} onBanner={() => {}} />);
    await typeInto(input("Name"), "Order totals");
    await click(buttonNamed(page.host, "Save rule"));
    expect(calls("upsert_dq_rule")).toMatchObject([{ ruleId: "orders_total", name: "Order totals", create: false }]);
  });

  it("shows the back end's refusal of a typed id held by a rule the list does not reach", async () => {
    installFakeShell({
      semantic_contract_list: [],
      semantic_contract_get_binding_for_rule: null,
      list_dq_rules: [],
      upsert_dq_rule: (a: { ruleId: string; create: boolean }) => {
        if (a.create) throw `${a.ruleId} is already used by Old rule.`;
        return null;
      },
    });
    let saved = 0;
    page = await mount(<RuleEditor rule={null} onSaved={() => saved++} onCancel={() => {}} onBanner={() => {}} />);
    await typeInto(input("Name"), "Orders total");
    await typeInto(input("Rule id"), "old_rule");
    await click(buttonNamed(page.host, "Save rule"));
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("old_rule is already used by Old rule.");
    expect(saved).toBe(0);
  });
});
