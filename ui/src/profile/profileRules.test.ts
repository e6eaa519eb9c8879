import { describe, expect, it } from "vitest";
import { columnRole, formatNumber, meanPosition, readPinned, shouldProfile, tableList } from "./profileRules";

describe("profile rules", () => {
  it.each([
    ["{}", false],
    ['{"engine_kind":"duckdb"}', false],
    ['{"tables":[]}', true],
    ['{"tables":[{"name":"t"}]}', true],
  ])("profiles %s: %s", (schema, yes) => {
    expect(shouldProfile(schema)).toBe(yes);
  });
  it.each([
    [{ tables: ["a", "b"] }, ["a", "b"]],
    [["a"], ["a"]],
    ['{"tables":["x"]}', ["x"]],
    ["not json", []],
    [{ tables: "a" }, []],
    [null, []],
  ])("reads pins from %j", (payload, names) => {
    expect([...readPinned(payload)]).toEqual(names);
  });
  it.each([
    [{ data_type: "TIMESTAMP" }, "timestamp"],
    [{ data_type: "VARCHAR", role_hints: ["Timestamp"] }, "timestamp"],
    [{ data_type: "BIGINT", role_hints: ["id"] }, "id"],
    [{ data_type: "DOUBLE" }, "metric"],
    [{ data_type: "VARCHAR", role_hints: ["category"] }, "dimension"],
    [{ data_type: "VARCHAR" }, "text"],
  ])("%j is a %s column", (c, role) => {
    expect(columnRole(c)).toBe(role);
  });
  it("lists tables once, sorted, filtered, key tables first", () => {
    expect(tableList(["Orders", "users"], ["orders", "events"], "", new Set(["USERS"]))).toEqual({ pinned: ["users"], rest: ["events", "Orders"] });
    expect(tableList(["Orders"], ["events"], "ORD", new Set())).toEqual({ pinned: [], rest: ["Orders"] });
  });
  it.each([
    [2_345_000_000, "2.35B", "2.3B"],
    [-1_500_000, "-1.50M", "-1.5M"],
    [1234, "1.2k", "1.2k"],
    [42, "42", "42"],
    [0.001234, "1.234e-3", "1.23e-3"],
    [3.14159, "3.142", "3.14"],
    [null, "—", "—"],
  ])("formats %s", (value, inspector, card) => {
    expect([formatNumber(value, "inspector"), formatNumber(value, "card")]).toEqual([inspector, card]);
  });
  it("places the mean on the range bar, clamped, middle when unknown", () => {
    expect([meanPosition({ min: 0, max: 10, mean: 2.5 }), meanPosition({ min: 0, max: 10, mean: 20 }), meanPosition({ min: 5, max: 5, mean: 5 }), meanPosition(undefined)]).toEqual([25, 100, 50, 50]);
  });
});
