import { describe, expect, it } from "vitest";
import { compileQuestion } from "./questionSpec";
import { DEFAULT_LOOK, lineageId, newWidgetId, normalizeConfig, sqlHash, storedCopy } from "./dashboardDoc";

const NOW = 1_700_000_000_000;
const look = { ...DEFAULT_LOOK, themeMode: "dark", layout: { cols: 12 } };

describe("dashboard document", () => {
  it.each([
    ["a bare list", [{ sql: "SELECT 1" }], 2, "", ["Chart 1"], { cols: 12 }],
    ["an object keeps version, name and look", { version: 3, meta: { name: "Ops", description: "d" }, ui: { palette: "ocean", layout: { rows: 4 } }, widgets: [{ id: "w1", sql: "SELECT 1", title: "Kept" }, {}] }, 3, "Ops", ["Kept", "Chart 2"], { cols: 12, rows: 4 }],
    ["JSON text", JSON.stringify({ widgets: [] }), 2, "", [], { cols: 12 }],
    ["anything else", { rows: [] }, 2, "", [], { cols: 12 }],
    ["unreadable text", "{not json", 2, "", [], { cols: 12 }],
  ])("normalizes %s", (_, raw, version, name, titles, layout) => {
    const doc = normalizeConfig(raw, look, NOW, () => 0.5);
    expect(doc.version).toBe(version);
    expect(doc.meta.name).toBe(name);
    expect(doc.widgets.map((w) => w.title)).toEqual(titles);
    expect(doc.ui.layout).toEqual(layout);
    expect(doc.ui.themeMode).toBe("dark");
    expect(doc.widgets.every((w) => w.chartType === "bar" && w.id)).toBe(true);
  });

  it("drops run state and non-positive saved-query links from what is stored", () => {
    const doc = normalizeConfig({ widgets: [{ id: "w", sql: "x", saved_sql_lab_id: -3, queryResult: { columns: [], rows: [] }, loading: true, error: "e" }] }, look, NOW);
    expect(storedCopy(doc).widgets[0]).toEqual({ id: "w", sql: "x", chartType: "bar", title: "Chart 1" });
  });

  it("makes widget and lineage ids of the documented shape", () => {
    expect(newWidgetId(NOW, () => 0.999)).toBe(`w_${NOW}_zzzzzz`);
    expect(lineageId("widget", "1_w_2", NOW)).toMatch(new RegExp(`^widget_${NOW.toString(36)}_[0-9a-z]+$`));
  });

  it("keys the cache by the trimmed SQL with its case kept", () => {
    expect(sqlHash("  SELECT 1 \n")).toBe(sqlHash("SELECT 1"));
    expect(sqlHash("SELECT * FROM t WHERE c = 'A'")).not.toBe(sqlHash("select * from t where c = 'a'"));
  });
});

describe("structured questions", () => {
  it.each([
    [{ mode: "browse", table: "sales", columns: ["region"], limit: 0 }, "duckdb", 'SELECT "region" FROM "sales" LIMIT 1'],
    [{ mode: "browse", table: "sales", limit: 10_000_000 }, "postgres", 'SELECT * FROM "sales" LIMIT 50000'],
    [{ mode: "summarize", table: "sales" }, "duckdb", 'SELECT COUNT(*) AS "row_count" FROM "sales" ORDER BY "row_count" DESC NULLS LAST LIMIT 1000'],
    [{ mode: "summarize", table: "my`t", columns: ["region"], measures: [{ agg: "sum", column: "amount", alias: "total" }], limit: 5 }, "bigquery", "SELECT `region`, SUM(`amount`) AS `total_1` FROM `my\\`t` GROUP BY `region` ORDER BY `total_1` DESC LIMIT 5"],
    [{ mode: "summarize", table: 'we"ird', measures: [{ agg: "avg", column: "a b" }, { agg: "max", column: "c" }], limit: 3 }, "duckdb", 'SELECT AVG("a b") AS "avg_a b_1", MAX("c") AS "max_c_2" FROM "we""ird" ORDER BY "avg_a b_1" DESC NULLS LAST LIMIT 3'],
  ])("compiles %j for %s", (spec, engine, sql) => {
    expect(compileQuestion(spec as never, engine)).toBe(sql);
  });

  it("refuses an aggregate that is not on the list", () => {
    expect(() => compileQuestion({ mode: "summarize", table: "t", measures: [{ agg: "sum); DROP TABLE t; --" as never, column: "a" }] }, "duckdb")).toThrow(/Unknown aggregate/);
  });
});
