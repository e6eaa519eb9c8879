import { describe, expect, it, vi } from "vitest";
import type { Timer } from "../common/timer";
import { maskingTransform, parseContract, piiSummary } from "./contractText";
import { bindingCalls, changeKind, checkSave, expectationSummary, newRuleDocument, parseRuleDocument, ruleIdFromName, setField } from "./ruleDocument";
import { matchesFilter, outcomeTally, reportDetail, ruleStats, tallyText } from "./ruleStats";
import { debouncedSearch } from "./searchDebounce";

describe("rule statistics", () => {
  const reports = [
    { rule_id: "r1", passed: 1, created_at: "2026-01-02T00:00:00Z" },
    { rule_id: "r1", passed: 0, created_at: "2026-01-01T00:00:00Z", details_json: '{"message":"3 nulls"}' },
    { rule_id: "r2", passed: 1, created_at: "2026-01-03T00:00:00Z" },
  ];
  it("counts per rule oldest first, so the last report and the history end with the newest", () => {
    const s = ruleStats(reports);
    expect(s.get("r1")).toMatchObject({ evaluations: 2, passes: 1, failures: 1, passRate: 0.5, history: [false, true] });
    expect(s.get("r1")!.last!.created_at).toBe("2026-01-02T00:00:00Z");
    const many = ruleStats(Array.from({ length: 20 }, (_, i) => ({ rule_id: "r", passed: i < 4 ? 0 : 1, created_at: i })));
    expect(many.get("r")!.history).toEqual(Array(16).fill(true));
  });
  it.each([
    ["r1", "failing", true],
    ["r1", "passing", false],
    ["r2", "passing", true],
    ["r3", "stale", true],
    ["r3", "passing", false],
  ] as const)("%s under %s: %s", (id, filter, expected) => {
    expect(matchesFilter(ruleStats(reports).get(id), filter)).toBe(expected);
  });
  it("counts a dry run's report as neither a pass nor a failure", () => {
    const dry = [
      { rule_id: "r4", passed: 0, details_json: '{"evaluator":"phase3_stub_parse_only","evaluated":false}' },
      { rule_id: "r5", passed: 1, details_json: '{"evaluator":"phase3_stub_parse_only","checks_seen":1}' }, // an older file's
    ];
    const s = ruleStats([...reports, ...dry]);
    expect(s.get("r4")).toBeUndefined();
    expect(matchesFilter(s.get("r5"), "stale")).toBe(true);
    expect(tallyText(outcomeTally(dry))).toBe("2 not evaluated");
    expect(tallyText(outcomeTally([reports[0], ...dry]))).toBe("1 passing, 2 not evaluated");
    expect(tallyText(outcomeTally(reports))).toBe("1 failing");
  });
  it("shows a report's message, else the start of its details", () => {
    expect(reportDetail(reports[1])).toBe("3 nulls");
    expect(reportDetail({ details_json: "x".repeat(200) })).toHaveLength(120);
  });
});

describe("rule document", () => {
  it.each([
    ["Orders must have non-null totals", "orders_must_have_non_null_totals"],
    ["  --Émile's rule--  ", "mile_s_rule"],
    ["!!!", "rule_" + (1700000000000).toString(36)],
    ["a".repeat(60), "a".repeat(48)],
  ])("the id of %j is %s", (name, id) => {
    expect(ruleIdFromName(name, 1700000000000)).toBe(id);
  });

  it("starts with one not_null expectation and warn; a kind change keeps only the id; bad numbers are dropped", () => {
    const doc = newRuleDocument(null, 1700000000000, () => 0.5);
    expect(doc).toEqual({ scope: "global", severity_default: "warn", expectations: [{ id: `expect_${(1700000000000).toString(36)}_iiii`, expectation: "not_null" }] });
    const e = setField(setField({ id: "e1", expectation: "between", column: "total" }, "min", "0"), "max", "lots");
    expect(e).toEqual({ id: "e1", expectation: "between", column: "total", min: 0 });
    expect(changeKind(e, "regex")).toEqual({ id: "e1", expectation: "regex" });
    expect(setField({ id: "e2", expectation: "accepted_values" }, "values", " a, ,b ")).toMatchObject({ values: ["a", "b"] });
    expect(expectationSummary({ ...doc, expectations: [1, 2, 3, 4, 5].map((i) => ({ id: `${i}`, expectation: "unique" as const, column: `c${i}` })) })).toEqual(["Unique (c1)", "Unique (c2)", "Unique (c3)", "+2 more"]);
  });

  // What the board lists: the store keeps checks or one assertion, never the editors' document.
  it.each([
    ["stored checks", '{"version": 1, "mode": "checks", "checks": [{"id": "a", "expectation": "not_null", "column": "total", "min_value": null, "max_value": null}, {"id": "b", "expectation": "row_count_min", "column": null, "min_value": 3, "max_value": null}]}', "global", ["Not null (total)", "Row count ≥"]],
    ["a stored assertion", '{"version": 1, "mode": "sql_assertion", "assertion_sql": "SELECT 1"}', "global", ["Custom SQL"]],
    ["an editor document", '{"scope": "orders", "expectations": [{"id": "e", "expectation": "between", "column": "amount", "min": 0}]}', "orders", ["Between (amount)"]],
    ["this editor's older document", '{"scope": "orders", "expectations": [{"id": "e", "kind": "unique", "column": "id"}]}', "orders", ["Unique (id)"]],
  ])("reads %s", (_name, text, scope, summary) => {
    const doc = parseRuleDocument(text)!;
    expect(doc.scope).toBe(scope);
    expect(expectationSummary(doc)).toEqual(summary);
  });
  it("reads a stored check's bounds back as the editor's fields, and a stored assertion as its SQL", () => {
    expect(parseRuleDocument('{"mode": "checks", "checks": [{"id": "b", "expectation": "row_count_max", "column": null, "min_value": null, "max_value": 9}]}')!.expectations).toEqual([{ id: "b", expectation: "row_count_max", max: 9 }]);
    expect(parseRuleDocument('{"mode": "sql_assertion", "assertion_sql": "SELECT 2"}')!.expectations).toEqual([{ id: "assertion", expectation: "sql", sql: "SELECT 2" }]);
    expect(JSON.parse((checkSave({ ruleId: "r", name: "n", doc: newRuleDocument(null, 1), severity: "warn" }, 1) as { args: { ruleJson: string } }).args.ruleJson).expectations[0].expectation).toBe("not_null");
  });

  it("refuses a save without a name or expectations, and moves the binding only when it changed", () => {
    const doc = newRuleDocument("orders", 1);
    expect(checkSave({ ruleId: "", name: " ", doc, severity: "warn" }, 1)).toEqual({ ok: false, message: "Give the rule a name before saving." });
    expect(checkSave({ ruleId: "", name: "n", doc: { ...doc, expectations: [] }, severity: "warn" }, 1)).toEqual({ ok: false, message: "Add at least one expectation." });
    const typedNoNumber = setField(changeKind(doc.expectations[0], "row_count_max"), "max", "ten");
    expect(checkSave({ ruleId: "", name: "n", doc: { ...doc, expectations: [typedNoNumber] }, severity: "block" }, 1)).toEqual({ ok: false, message: "Row count ≤ needs a number as its maximum." });
    const bounded = setField(changeKind(doc.expectations[0], "row_count_min"), "min", "3");
    expect(checkSave({ ruleId: "", name: "n", doc: { ...doc, expectations: [bounded] }, severity: "block" }, 1)).toMatchObject({ ok: true });
    expect(checkSave({ ruleId: "", name: " Totals ", doc: { ...doc, scope: " " }, severity: "block" }, 1)).toMatchObject({ ok: true, args: { ruleId: "totals", name: "Totals", severity: "block" } });
    expect(bindingCalls("r", "c_old", "c_new")).toEqual([["semantic_contract_unbind_rule", { contractId: "c_old", ruleId: "r" }], ["semantic_contract_bind_rule", { contractId: "c_new", ruleId: "r" }]]);
    expect(bindingCalls("r", "c", "c")).toEqual([]);
    expect(bindingCalls("r", null, "c")).toEqual([["semantic_contract_bind_rule", { contractId: "c", ruleId: "r" }]]);
  });
});

describe("semantic search box", () => {
  function manual() {
    const pending = new Map<number, () => void>();
    let n = 0;
    const timer: Timer = { set: (run, ms) => (expect(ms).toBe(250), pending.set(++n, run), n), clear: (h) => void pending.delete(h as number) };
    return { timer, pending, fire: () => [...pending.values()].forEach((r) => r()) };
  }
  it("sends nothing for two characters and one request 250 ms after the third", () => {
    const { timer, pending, fire } = manual();
    const search = vi.fn(async () => []);
    const show = vi.fn();
    const box = debouncedSearch(search, show, timer);
    box.type("or");
    expect(pending.size).toBe(0);
    expect(show).toHaveBeenLastCalledWith({ hits: null, error: null });
    box.type("ord");
    box.type("orde");
    expect(pending.size).toBe(1);
    fire();
    expect(search.mock.calls).toEqual([["orde"]]);
  });
  it("shows only the latest request's answer", async () => {
    const { timer, fire } = manual();
    const answers: Record<string, (v: string[]) => void> = {};
    const show = vi.fn();
    const box = debouncedSearch((q) => new Promise<string[]>((r) => (answers[q] = r)), show, timer);
    box.type("first");
    fire();
    box.type("second");
    fire();
    answers.second(["b"]);
    answers.first(["a"]);
    await new Promise((r) => setTimeout(r, 0));
    expect(show.mock.calls.map((c) => c[0])).toEqual([{ hits: ["b"], error: null }]);
  });
});

describe("contracts and governance inputs", () => {
  it.each([["{not json", false], ["[1]", false], ['{"apiVersion":"v3.0.0"}', true]])("contract text %j accepted: %s", (text, ok) => {
    expect(parseContract(text).ok).toBe(ok);
  });
  it("needs a masking name and defaults the technique to redact; words the PII result", () => {
    expect(maskingTransform({ name: "  " }, 5)).toBeNull();
    expect(maskingTransform({ name: "Email", technique: "shred" }, 5)).toEqual({ transformId: "mt_5", name: "Email", technique: "redact", configJson: "{}", pipelineId: null });
    expect(piiSummary(12, 2)).toBe("Found 2 potential PII column(s) in 12 scanned.");
    expect(piiSummary(12, 0)).toBe("Scanned 12 columns — no PII patterns detected.");
  });
});
