import { describe, expect, it } from "vitest";
import { askPrefix, panelForKey, panelOpen, profileTiles, visibleColumns } from "./profileLayout";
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

describe("profile layout", () => {
  const cols = [
    { name: "id", data_type: "BIGINT", nullable: false, role_hints: ["key"] },
    { name: "at", data_type: "TIMESTAMP", nullable: true, null_rate: 0.004 },
    { name: "amount", data_type: "DOUBLE", nullable: true, null_rate: 0 },
    { name: "note", data_type: "varchar", nullable: true, null_rate: 0.5 },
  ];
  it("counts the tiles and filters by role and nulls", () => {
    expect(profileTiles(cols)).toEqual({ columns: 4, metrics: 1, time: 1, ids: 1, withNulls: 2 });
    expect(visibleColumns(cols, "all", true).map((c) => c.name)).toEqual(["at", "note"]);
    expect(visibleColumns(cols, "metric", true)).toEqual([]);
  });
  it.each([
    ["nav", null, 1600, true],
    ["inspector", null, 1600, false],
    ["inspector", "1", 1600, true],
    ["inspector", "1", 1200, false],
    ["nav", "1", 1000, false],
    ["nav", "0", 1600, false],
  ] as const)("%s with stored %s at %i px is open: %s", (panel, stored, width, open) => {
    expect(panelOpen(panel, stored, width)).toBe(open);
  });
  it("toggles panels with [ and ] except while typing or with modifiers", () => {
    const key = (k: string, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, ...mods });
    expect(panelForKey(key("["), document.body)).toBe("nav");
    expect(panelForKey(key("]"), document.body)).toBe("inspector");
    expect(panelForKey(key("["), document.createElement("input"))).toBeNull();
    expect(panelForKey(key("[", { ctrlKey: true }), document.body)).toBeNull();
  });
  it("prefixes asks with the table and column", () => {
    expect([askPrefix("orders", "amount"), askPrefix("orders", null), askPrefix(null, null)]).toEqual(["[orders · amount] ", "[orders] ", ""]);
  });
});
