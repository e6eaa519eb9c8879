import { describe, expect, it } from "vitest";
import { defaultRuleName, expectation, formFromDraft, ruleId, ruleJson, ruleSql, tempPrefixError, type RuleInput } from "./dqRuleForm";

const input = (check: RuleInput["check"], column = "", value = ""): RuleInput => ({ check, column, value });

describe("quality-rule dialog", () => {
  it.each([
    [input("not_null"), "SELECT COUNT(*) AS bad FROM ({{data_sql}}) WHERE <column> IS NULL"],
    [input("row_count_min", "", "abc"), "SELECT COUNT(*) AS n FROM ({{data_sql}}) HAVING n < 0"],
    [input("accepted_values", "c", " a , O'Brien,,"), "SELECT COUNT(*) AS bad FROM ({{data_sql}}) WHERE c NOT IN ('a', 'O''Brien')"],
    [input("accepted_values", "c", ""), "SELECT COUNT(*) AS bad FROM ({{data_sql}}) WHERE c NOT IN ('')"],
    [input("between", "amt", "0, 1e6"), "SELECT COUNT(*) AS bad FROM ({{data_sql}}) WHERE amt < 0 OR amt > 1000000"],
    [input("regex", "e", "^a'b$"), "SELECT COUNT(*) AS bad FROM ({{data_sql}}) WHERE e !~ '^a''b$'"],
    [input("freshness", "ts", "6"), "SELECT MAX(ts) AS latest FROM ({{data_sql}}) HAVING latest < NOW() - INTERVAL '6 hours'"],
    [input("sql", "", "  "), "SELECT 1 WHERE FALSE"],
  ])("shows the SQL of %o", (i, sql) => {
    expect(ruleSql(i)).toBe(sql);
  });

  it("writes the expectation with numbers as numbers and values trimmed", () => {
    expect(expectation(input("between", " amt ", "1,x"), 0)).toEqual({ id: "between_amt", expectation: "between", column: "amt", min: 1, max: 0 });
    expect(expectation(input("sql", "", "SELECT 1"), 42)).toEqual({ id: "assert_42", expectation: "sql", sql: "SELECT 1" });
    expect(JSON.parse(ruleJson(input("unique", "id"), " ", 0))).toEqual({ scope: "global", expectations: [{ id: "unique_id", expectation: "unique", column: "id" }] });
    expect([defaultRuleName(input("unique", "id")), defaultRuleName(input("row_count_min", "id"))]).toEqual(["Unique on id", "At least N rows"]);
    expect(ruleId(() => 0.99)).toBe("rule_ffffffff");
  });

  it("fills the form from a draft", () => {
    const draft = JSON.stringify({ scope: "orders", name_suggestion: "Amount range", severity_default: "block", expectations: [{ expectation: "between", column: "amount", min: 0, max: 1000000 }] });
    expect(formFromDraft(draft)).toEqual({ input: { check: "between", column: "amount", value: "0,1000000" }, scope: "orders", name: "Amount range", severity: "block" });
    expect(formFromDraft('{"expectations":[{"expectation":"accepted_values","column":"s","values":["a","b"]}]}')?.input.value).toBe("a, b");
  });

  it.each([
    ["", null],
    ["file:///tmp/x", null],
    ["/tmp/x", null],
    ["tmp/x", "Temp prefix must be a file:// URI or an absolute path."],
    ["s3://bucket/x", "Temp prefix must be a file:// URI or an absolute path."],
  ])("temp prefix %s", (prefix, error) => {
    expect(tempPrefixError(prefix)).toBe(error);
  });
});
