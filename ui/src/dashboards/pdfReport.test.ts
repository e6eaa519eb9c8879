import { describe, expect, it } from "vitest";
import type { Widget } from "./dashboardDoc";
import { drillQuestion } from "./drill";
import { gridItems } from "./gridLayout";
import { defaultInsight, kpiCards, plainInsight, qaGateFailures, sqlLines, tableOfContents } from "./pdfReport";

const w = (title: string, chartType: string, rows: unknown[][] = [], sql = "SELECT 1"): Widget => ({ id: title, title, chartType, sql, queryResult: { columns: ["a", "b"], rows } });

describe("PDF report plan", () => {
  it("lists the contents with the appendix after the chart pages", () => {
    expect(tableOfContents(1)).toEqual([["Cover", 1], ["Table of Contents", 2], ["KPI Summary", 3], ["Chart Pages", 4], ["Appendix", 5]]);
  });

  it("picks six KPI cards by score, big numbers and numeric first rows first", () => {
    const widgets = [w("table", "table", [[1]]), w("bar", "bar", [["x", 3]]), w("text bar", "bar", [["x", "y"]]), w("kpi", "big-number", [[42]]), w("empty", "line"), w("pie", "pie", [["a", 5]]), w("area", "area", [["a", 7]])];
    expect(kpiCards(widgets)).toEqual([
      { title: "kpi", value: "42" }, { title: "bar", value: "3" }, { title: "pie", value: "5" }, { title: "area", value: "7" }, { title: "text bar", value: "n/a" }, { title: "empty", value: "n/a" },
    ]);
  });

  it.each([
    [{ cover: 1, contents: 2, kpi: 3, charts: [4], appendix: 5, total: 5 }, []],
    [{ cover: 1, contents: 2, kpi: 3, charts: [], appendix: 4, total: 4 }, ["chart_pages"]],
    [{ cover: 2, contents: 3, kpi: 4, charts: [5], appendix: 7, total: 6 }, ["cover_page", "kpi_page", "appendix_page"]],
  ])("gates %j", (pages, failed) => {
    expect(qaGateFailures(pages)).toEqual(failed);
  });

  it("writes insights as plain text of at most two sentences, and a default from the row count", () => {
    expect(plainInsight("**Revenue** grew 10%. _North_ leads. Ignore this third one.")).toBe("Revenue grew 10%. North leads.");
    expect(defaultInsight(w("Sales", "bar", [[1], [2]]))).toBe('"Sales" summarizes 2 records from the dashboard\'s data.');
    expect(defaultInsight(w("Sales", "bar"))).toContain("No rows were returned");
    expect(sqlLines("SELECT\n\n a,\n b\nFROM t\nWHERE x\nAND y\nAND z\nLIMIT 1")).toHaveLength(6);
  });
});

describe("grid layout", () => {
  it("keeps stored places and lays new widgets two a row", () => {
    const layout = { items: [{ i: "b", x: 0, y: 0, w: 12, h: 4 }, { i: "junk", x: "no" }] };
    expect(gridItems(["a", "b", "c"], layout)).toEqual([{ i: "a", x: 0, y: 0, w: 6, h: 9 }, { i: "b", x: 0, y: 0, w: 12, h: 4 }, { i: "c", x: 0, y: 9, w: 6, h: 9 }]);
  });

  it("lays new widgets as many a row as the look's columns", () => {
    expect(gridItems(["a", "b", "c", "d"], { columns: 3 }).map(({ x, y, w }) => [x, y, w])).toEqual([[0, 0, 4], [4, 0, 4], [8, 0, 4], [0, 9, 4]]);
    expect(gridItems(["a"], { columns: 40 })[0].w).toBe(1);
  });
});

describe("drill-down question", () => {
  it.each([
    [{ axisSpec: { x: "region", y: ["amount"] } }, "Drill down into Sales where region is 'north' and show a detailed trend/breakdown."],
    [{}, "Drill down into Sales where a is 'north' and show a detailed trend/breakdown."],
  ])("names the x column, else the first column", (extra, question) => {
    expect(drillQuestion({ ...w("Sales", "bar", [["north", 1]]), ...extra }, "north")).toBe(question);
  });
});
