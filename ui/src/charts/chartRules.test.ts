import { describe, expect, it } from "vitest";
import { allowedGroups, canonicalChartId, CHART_IDS } from "./chartCatalog";
import { chartOptions, checkChartShape, chooseChart, recommendChart } from "./chartRules";
import { profileResult } from "./resultProfile";
import { epochMillis, fnv1a, isEpochColumn } from "./timeValues";

const dated = (n: number) => ({ columns: ["date", "sales"], rows: Array.from({ length: n }, (_, i) => [`2024-01-0${i + 1}`, 10 + i]) });
const categories = (n: number) => ({ columns: ["region", "sales"], rows: Array.from({ length: n }, (_, i) => [`r${i}`, i * 3]) });
const twoMetrics = { columns: ["a", "b"], rows: [[1, 2], [2, 3], [3, 5], [4, 8]] };

describe("chart catalog", () => {
  it("holds 34 ids and canonicalizes aliases, blanks and unknown names", () => {
    expect(CHART_IDS).toHaveLength(34);
    expect(new Set(CHART_IDS).size).toBe(34);
    const cases: [string | null, string][] = [["donut", "doughnut"], [" KPI ", "big-number"], ["ts-line", "time-series-line"], ["network", "graph"], ["sparkles", "bar"], ["", "bar"], [null, "bar"]];
    for (const [name, id] of cases) expect(canonicalChartId(name)).toBe(id);
    expect(canonicalChartId("", "table")).toBe("table");
  });
});

describe("result profile", () => {
  it("gives roles, primary columns and the time-series flag", () => {
    const p = profileResult({ columns: ["order_date", "region", "amount", "note"], rows: [["2024-01-01", "n", 1, "x"], ["2024-01-02", "s", "2.5", null], ["2024-01-03", "n", 3, "y"]] })!;
    expect(p.columns.map((c) => c.role)).toEqual(["timestamp", "dimension", "metric", "dimension"]);
    expect(p.columns[3].nullCount).toBe(1);
    expect([p.primaryDimension, p.primaryMetric, p.timestampColumn, p.isTimeseries]).toEqual(["order_date", "amount", "order_date", true]);
  });
  it("is none without column or row lists", () => {
    expect(profileResult({ columns: ["a"] } as never)).toBeNull();
  });
  it("reads a date-valued first value as time even with a plain name", () => {
    expect(profileResult({ columns: ["when_it_was", "n"], rows: [["shipped 2023-05-01", 1]] })!.timestampColumn).toBe("when_it_was");
  });
});

describe("ranking and choice", () => {
  it("needs 3 rows for a time series, then ranks time-series-line first", () => {
    expect(chartOptions(dated(2)).allowed.some((t) => t.startsWith("time-series-"))).toBe(false);
    expect(chartOptions(dated(3)).defaultType).toBe("time-series-line");
  });
  it.each([
    ["one numeric cell", { columns: ["total"], rows: [[42]] }, "big-number"],
    ["5 categories, one metric", categories(5), "pie"],
    ["10 categories, one metric", categories(10), "bar"],
    ["two metrics over 4 rows", twoMetrics, "scatter"],
    ["no metric", { columns: ["name"], rows: [["a"], ["b"]] }, "table"],
    ["empty result", { columns: ["a"], rows: [] }, "bar"],
  ])("%s defaults to its type", (_, result, type) => {
    expect(chartOptions(result).defaultType).toBe(type);
  });
  it("never offers parallel or radar for a single metric", () => {
    expect(chartOptions(categories(5)).allowed).not.toContain("parallel");
    expect(chartOptions(categories(5)).allowed).not.toContain("radar");
    expect(chartOptions(twoMetrics).allowed).toContain("parallel");
  });
  it("uses a requested type only when the data allows it", () => {
    expect(chooseChart(categories(5), "donut")).toBe("doughnut");
    expect(chooseChart(categories(5), "sankey")).toBe("pie");
    expect(chooseChart(categories(5), "sparkles")).toBe("bar");
  });
  it("checks the named-column shapes", () => {
    expect(checkChartShape("sankey", { columns: ["SRC", "dst", "weight"], rows: [["a", "b", 1]] }).ok).toBe(true);
    expect(checkChartShape("candlestick", { columns: ["open", "high", "low"], rows: [[1, 2, 0]] })).toMatchObject({ ok: false, fallback: "bar" });
    expect(checkChartShape("bar", { columns: ["a"], rows: [] })).toEqual({ ok: false, reason: "No rows or columns", fallback: "table" });
  });
  it("shows only the picker groups that hold allowed types", () => {
    expect(allowedGroups(["table", "bar"]).map(([g, ids]) => [g, ids])).toEqual([["Basic", ["bar"]], ["Tables & KPIs", ["table"]]]);
  });
  it("ranks forecast-band first for a forecast table", () => {
    const rows = [1, 2, 3].map((i) => [`2024-0${i}-01`, i, i, i - 1, i + 1]);
    expect(chartOptions({ columns: ["period", "actual", "forecast", "lower", "upper"], rows }).defaultType).toBe("forecast-band");
  });
});

describe("recommendation with reasons", () => {
  it.each([
    [{ columns: [], rows: [] }, "table", "Empty or malformed result; falling back to table."],
    [{ columns: ["name"], rows: [["a"]] }, "table", "No numeric columns detected; a table is more appropriate."],
    [{ columns: ["n"], rows: [[7]] }, "table", "Single KPI value; prefer a compact value display over categorical charts."],
    [dated(3), "area", "Time series: area emphasizes volume under the curve."],
    [twoMetrics, "scatter", "Multiple numeric series: scatter highlights relationships between metrics."],
  ])("%#", (result, type, reason) => {
    expect(recommendChart(result)).toEqual({ type, reason });
  });
  it("picks pie for a few categories and bar for more", () => {
    expect(recommendChart(categories(4)).type).toBe("pie");
    expect(recommendChart(categories(9)).type).toBe("bar");
  });
});

describe("time values and hashing", () => {
  const instant = Date.UTC(2024, 0, 2, 3, 4);
  it.each([
    ["seconds", instant / 1000, instant],
    ["milliseconds", instant, instant],
    ["microseconds", instant * 1000, instant],
    ["nanoseconds", instant * 1e6, instant],
    ["small number", 12345, null],
  ])("reads %s", (_, value, ms) => {
    expect(epochMillis(value)).toBe(ms);
  });
  it("reads a nanosecond column as time and a count column not", () => {
    expect(isEpochColumn([1.7e18, 1.7000001e18, 1.7000002e18])).toBe(true);
    expect(isEpochColumn([1, 2, 3])).toBe(false);
    expect(isEpochColumn([1.7e12])).toBe(false);
  });
  it("hashes like 32-bit FNV-1a", () => {
    expect(fnv1a("")).toBe(2128831035);
    expect(fnv1a("a")).toBe(468965076);
  });
});
