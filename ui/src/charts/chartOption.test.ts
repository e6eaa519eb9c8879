import { describe, expect, it } from "vitest";
import { CHART_IDS } from "./chartCatalog";
import { drawChart } from "./chartOption";
import { rowWindow } from "./gridWindow";

// One result that feeds every shape: names for the named-column types, metrics for the rest.
const WIDE = {
  columns: ["source", "target", "value", "open", "high", "low", "close", "id", "parent_id", "name", "period", "actual", "forecast", "lower", "upper"],
  rows: [
    ["a", "b", 5, 1, 3, 0, 2, "1", null, "root", "2024-01-01", 1, 1, 0, 2],
    ["b", "c", 3, 2, 4, 1, 3, "2", "1", "child", "2024-01-02", 2, 2, 1, 3],
    ["a", "c", 2, 3, 5, 2, 4, "3", "1", "leaf", "2024-01-03", 3, 3, 2, 4],
  ],
};

describe("drawing chart types", () => {
  it.each(CHART_IDS)("%s draws without throwing", (id) => {
    const drawing = drawChart(id, WIDE);
    const expected = id === "table" || id === "pivot-table" ? "grid" : id.startsWith("big-number") ? "value" : "echarts";
    expect(drawing.kind).toBe(expected);
    if (drawing.kind === "echarts") expect(JSON.parse(JSON.stringify(drawing.option)).series.length).toBeGreaterThan(0);
  });
  it("draws an empty result as the grid", () => {
    expect(drawChart("bar", { columns: ["a"], rows: [] }).kind).toBe("grid");
  });
  it("labels a nanosecond epoch axis as dates", () => {
    const drawing = drawChart("line", { columns: ["at", "n"], rows: [[1.7e18, 1], [1.7000001e18, 2], [1.7000002e18, 3]] });
    const labels = (drawing as unknown as { option: { xAxis: { data: string[] } } }).option.xAxis.data;
    expect(labels[0]).toMatch(/2023/);
  });
});

describe("grid window", () => {
  // A 280 px view of 28 px rows shows 11 rows at most; 3 spare ones make 14.
  it.each([
    [0, false, 100_000, { first: 0, last: 14, offset: 0 }],
    [28, true, 100_000, { first: 0, last: 14, offset: 0 }],
    [28_010, false, 100_000, { first: 1000, last: 1014, offset: 1000 * 28 }],
    [28_010, true, 100_000, { first: 997, last: 1011, offset: 997 * 28 }],
    [2_799_720, false, 100_000, { first: 99_986, last: 100_000, offset: 99_986 * 28 }],
    [0, false, 5, { first: 0, last: 5, offset: 0 }],
    [0, false, 0, { first: 0, last: 0, offset: 0 }],
  ])("at %i px, going up %s, over %i rows", (top, up, count, win) => {
    expect(rowWindow(top, 280, 28, count, 3, up)).toEqual(win);
  });
});

describe("map charts", () => {
  const regions = { columns: ["region", "value"], rows: [["North", 10], ["South", 4]] };
  const square = (name: string, x: number) => ({ type: "Feature", properties: { name }, geometry: { type: "Polygon", coordinates: [[[x, 0], [x + 1, 0], [x + 1, 1], [x, 1], [x, 0]]] } });
  const outline = JSON.stringify({ type: "FeatureCollection", features: [square("North", 0), square("South", 1)] });
  const seriesOf = (d: ReturnType<typeof drawChart>) => (d.kind === "echarts" ? (d.option.series as { type: string; map?: string; data: unknown }[])[0] : null);

  it("colours the supplied outline's regions by value", () => {
    const d = drawChart("map", regions, { mapName: "areas", geoJson: outline });
    const series = seriesOf(d)!;
    expect(series.type).toBe("map");
    expect(series.data).toEqual([{ name: "North", value: 10 }, { name: "South", value: 4 }]);
    expect(d.kind === "echarts" && d.outline?.name).toBe(series.map);
    expect(d.kind === "echarts" && d.option.visualMap).toMatchObject({ min: 4, max: 10 });
  });

  it.each([
    ["no outline", undefined],
    ["text that is not JSON", { geoJson: "{nope" }],
    ["JSON that is not a feature collection", { geoJson: '{"type":"Point","coordinates":[0,0]}' }],
    ["features without geometry", { geoJson: '{"type":"FeatureCollection","features":[{"type":"Feature"}]}' }],
  ])("falls back to ranked bars with %s", (_, geo) => {
    const d = drawChart("map", regions, geo);
    expect(seriesOf(d)?.type).toBe("bar");
    expect(d.kind === "echarts" && d.outline).toBeFalsy();
  });

  it("keeps two outlines of the same name apart", () => {
    const other = JSON.stringify({ type: "FeatureCollection", features: [square("North", 5)] });
    const a = drawChart("map", regions, { mapName: "custom", geoJson: outline });
    const b = drawChart("map", regions, { mapName: "custom", geoJson: other });
    expect(seriesOf(a)!.map).not.toBe(seriesOf(b)!.map);
  });
});
