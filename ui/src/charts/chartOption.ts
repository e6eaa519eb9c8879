// How each chart type is drawn: an ECharts option built from a result, or the shared grid
// ("table", "pivot-table") or a value card ("big-number", "big-number-trendline").
import { readOutline, type GeoSource, type Outline } from "./geoOutline";
import type { QueryResult } from "./resultProfile";
import { profileResult, readsAsNumber } from "./resultProfile";
import { epochMillis, formatEpoch, isEpochColumn } from "./timeValues";

export type Drawing = { kind: "grid" } | { kind: "value"; value: string; label: string; trend: number[] | null } | { kind: "echarts"; option: Record<string, unknown>; outline?: Outline };

type Row = unknown[];

const num = (v: unknown) => (readsAsNumber(v) ? Number(v) : 0);

function columnIndex(result: QueryResult, ...names: string[]): number {
  const lower = result.columns.map((c) => c.toLowerCase());
  for (const n of names) {
    const i = lower.indexOf(n);
    if (i >= 0) return i;
  }
  return -1;
}

// Category labels: epoch numbers read as dates, everything else as text.
function labels(result: QueryResult, index: number): string[] {
  const values = result.rows.map((r) => r[index]);
  const epoch = isEpochColumn(values);
  return values.map((v) => (epoch && epochMillis(v) !== null ? formatEpoch(v) : String(v ?? "")));
}

function axes(result: QueryResult) {
  const p = profileResult(result)!;
  const dim = Math.max(0, result.columns.indexOf(p.primaryDimension ?? ""));
  const metrics = p.columns.map((c, i) => (c.role === "metric" && i !== dim ? i : -1)).filter((i) => i >= 0);
  return { dim, metrics: metrics.length ? metrics : [result.columns.length > 1 ? 1 : 0] };
}

function cartesian(result: QueryResult, type: string): Record<string, unknown> {
  const { dim, metrics } = axes(result);
  const horizontal = type === "horizontal-bar";
  const seriesType = type.includes("bar") || type === "column" ? "bar" : type.includes("scatter") ? (type === "effect-scatter" ? "effectScatter" : "scatter") : "line";
  const stacked = type.startsWith("stacked-");
  const category = { type: "category", data: labels(result, dim) };
  const value = { type: "value" };
  return {
    tooltip: { trigger: seriesType === "line" || seriesType === "bar" ? "axis" : "item" },
    legend: metrics.length > 1 ? {} : undefined,
    xAxis: horizontal ? value : category,
    yAxis: horizontal ? category : value,
    series: metrics.map((m) => ({
      type: seriesType,
      name: result.columns[m],
      data: result.rows.map((r) => num(r[m])),
      stack: stacked ? "total" : undefined,
      step: type === "step" ? "middle" : undefined,
      areaStyle: type.includes("area") ? {} : undefined,
    })),
  };
}

function named(result: QueryResult): { name: string; value: number }[] {
  const { dim, metrics } = axes(result);
  const names = labels(result, dim);
  return result.rows.map((r, i) => ({ name: names[i], value: num(r[metrics[0]]) }));
}

function pie(result: QueryResult, doughnut: boolean) {
  return { tooltip: { trigger: "item" }, series: [{ type: "pie", radius: doughnut ? ["45%", "70%"] : "70%", data: named(result) }] };
}

function heatmap(result: QueryResult) {
  const xs = [...new Set(result.rows.map((r) => String(r[0])))];
  const ys = [...new Set(result.rows.map((r) => String(r[1])))];
  const data = result.rows.map((r) => [xs.indexOf(String(r[0])), ys.indexOf(String(r[1])), num(r[2])]);
  const values = data.map((d) => d[2]);
  return {
    tooltip: {},
    xAxis: { type: "category", data: xs },
    yAxis: { type: "category", data: ys },
    visualMap: { min: Math.min(...values), max: Math.max(...values), calculable: true, orient: "horizontal", left: "center", bottom: 0 },
    series: [{ type: "heatmap", data }],
  };
}

function boxplot(result: QueryResult) {
  const five = ["min", "q1", "median", "q3", "max"].map((n) => columnIndex(result, n));
  const { dim, metrics } = axes(result);
  if (five.every((i) => i >= 0)) {
    return { xAxis: { type: "category", data: labels(result, dim) }, yAxis: { type: "value" }, series: [{ type: "boxplot", data: result.rows.map((r) => five.map((i) => num(r[i]))) }] };
  }
  // Raw values per category: the five numbers are worked out here.
  const groups = new Map<string, number[]>();
  result.rows.forEach((r) => {
    const key = String(r[dim]);
    groups.set(key, [...(groups.get(key) ?? []), num(r[metrics[0]])]);
  });
  const quantile = (s: number[], q: number) => s[Math.min(s.length - 1, Math.max(0, Math.round(q * (s.length - 1))))];
  const data = [...groups.values()].map((v) => {
    const s = [...v].sort((a, b) => a - b);
    return [s[0], quantile(s, 0.25), quantile(s, 0.5), quantile(s, 0.75), s[s.length - 1]];
  });
  return { xAxis: { type: "category", data: [...groups.keys()] }, yAxis: { type: "value" }, series: [{ type: "boxplot", data }] };
}

function hierarchy(result: QueryResult): { name: string; value?: number; children?: unknown[] }[] {
  const path = columnIndex(result, "path", "path_str", "hierarchy");
  const value = columnIndex(result, "value", "size", "amount");
  type Node = { name: string; value?: number; children: Node[] };
  const root: Node = { name: "", children: [] };
  if (path >= 0) {
    for (const r of result.rows) {
      let node = root;
      for (const part of String(r[path]).split(/[/>.|]/).filter(Boolean)) {
        let child = node.children.find((c) => c.name === part);
        if (!child) node.children.push((child = { name: part, children: [] }));
        node = child;
      }
      node.value = num(r[value]);
    }
    return root.children;
  }
  const id = columnIndex(result, "id");
  const parent = columnIndex(result, "parent_id", "parent");
  const name = columnIndex(result, "name", "label", "title");
  const nodes = new Map<string, Node>();
  result.rows.forEach((r) => nodes.set(String(r[id]), { name: String(name >= 0 ? r[name] : r[id]), value: value >= 0 ? num(r[value]) : undefined, children: [] }));
  const tops: Node[] = [];
  result.rows.forEach((r) => {
    const node = nodes.get(String(r[id]))!;
    const up = r[parent] == null ? undefined : nodes.get(String(r[parent]));
    (up && up !== node ? up.children : tops).push(node);
  });
  return tops;
}

function links(result: QueryResult) {
  const s = columnIndex(result, "source", "src", "from");
  const t = columnIndex(result, "target", "dst", "to");
  const v = columnIndex(result, "value", "weight", "amount");
  const edges = result.rows.map((r) => ({ source: String(r[s]), target: String(r[t]), value: v >= 0 ? num(r[v]) : 1 })).filter((e) => e.source !== e.target);
  const nodes = [...new Set(edges.flatMap((e) => [e.source, e.target]))].map((name) => ({ name }));
  return { edges, nodes };
}

function forecastBand(result: QueryResult) {
  const [period, actual, forecast, lower, upper] = ["period", "actual", "forecast", "lower", "upper"].map((n) => columnIndex(result, n));
  const col = (i: number) => result.rows.map((r: Row) => (r[i] == null ? null : num(r[i])));
  const lo = col(lower);
  return {
    tooltip: { trigger: "axis" },
    legend: {},
    xAxis: { type: "category", data: labels(result, period) },
    yAxis: { type: "value" },
    series: [
      { type: "line", name: "lower", data: lo, stack: "band", lineStyle: { opacity: 0 }, symbol: "none" },
      { type: "line", name: "range", data: col(upper).map((u, i) => (u == null || lo[i] == null ? null : u - (lo[i] as number))), stack: "band", lineStyle: { opacity: 0 }, areaStyle: { opacity: 0.2 }, symbol: "none" },
      { type: "line", name: "actual", data: col(actual) },
      { type: "line", name: "forecast", data: col(forecast), lineStyle: { type: "dashed" } },
    ],
  };
}

function bigNumber(result: QueryResult, trend: boolean): Drawing {
  const { metrics } = axes(result);
  const m = metrics[0];
  const values = result.rows.map((r) => num(r[m]));
  const last = result.rows.length ? result.rows[result.rows.length - 1][m] : "";
  return { kind: "value", value: String(last ?? ""), label: result.columns[m] ?? "", trend: trend && values.length > 1 ? values : null };
}

// Regions by name, coloured by value.
function choropleth(result: QueryResult, outline: Outline): Record<string, unknown> {
  const region = columnIndex(result, "region", "region_id", "region_key", "id", "name");
  const value = columnIndex(result, "value", "metric", "amount");
  const data = result.rows.map((r) => ({ name: String(r[Math.max(0, region)] ?? ""), value: num(r[value >= 0 ? value : 1]) }));
  const values = data.map((d) => d.value);
  return {
    tooltip: { trigger: "item" },
    visualMap: { min: Math.min(...values), max: Math.max(...values), calculable: true, left: "left", bottom: 0 },
    series: [{ type: "map", map: outline.name, roam: true, data }],
  };
}

export function drawChart(type: string, result: QueryResult, geo?: GeoSource): Drawing {
  if (!result.rows.length || !result.columns.length || type === "table" || type === "pivot-table") return { kind: "grid" };
  if (type === "big-number" || type === "big-number-trendline") return bigNumber(result, type === "big-number-trendline");
  const echarts = (option: Record<string, unknown>): Drawing => ({ kind: "echarts", option });
  switch (type) {
    case "pie":
    case "doughnut":
      return echarts(pie(result, type === "doughnut"));
    case "funnel":
      return echarts({ tooltip: { trigger: "item" }, series: [{ type: "funnel", data: named(result) }] });
    case "treemap":
    case "sunburst":
      return echarts({ tooltip: {}, series: [{ type, data: hierarchy(result) }] });
    case "tree":
      return echarts({ tooltip: {}, series: [{ type: "tree", data: [{ name: "", children: hierarchy(result) }] }] });
    case "sankey": {
      const { edges, nodes } = links(result);
      return echarts({ tooltip: {}, series: [{ type: "sankey", data: nodes, links: edges }] });
    }
    case "graph": {
      const { edges, nodes } = links(result);
      return echarts({ tooltip: {}, series: [{ type: "graph", layout: "circular", data: nodes, links: edges, label: { show: true } }] });
    }
    case "heatmap":
      return echarts(heatmap(result));
    case "boxplot":
      return echarts(boxplot(result));
    case "candlestick": {
      const ohlc = [["open", "o"], ["close", "c"], ["low", "l"], ["high", "h"]].map((n) => columnIndex(result, ...n));
      const { dim } = axes(result);
      return echarts({ tooltip: { trigger: "axis" }, xAxis: { type: "category", data: labels(result, dim) }, yAxis: { type: "value", scale: true }, series: [{ type: "candlestick", data: result.rows.map((r) => ohlc.map((i) => num(r[i]))) }] });
    }
    case "parallel": {
      const { metrics } = axes(result);
      return echarts({ parallelAxis: metrics.map((m, dim) => ({ dim, name: result.columns[m] })), series: [{ type: "parallel", data: result.rows.map((r) => metrics.map((m) => num(r[m]))) }] });
    }
    case "radar": {
      const { dim, metrics } = axes(result);
      const max = metrics.map((m) => Math.max(1, ...result.rows.map((r) => num(r[m]))));
      return echarts({
        tooltip: {},
        radar: { indicator: metrics.map((m, i) => ({ name: result.columns[m], max: max[i] })) },
        series: [{ type: "radar", data: result.rows.slice(0, 12).map((r) => ({ name: String(r[dim]), value: metrics.map((m) => num(r[m])) })) }],
      });
    }
    case "gauge": {
      const { metrics } = axes(result);
      const value = num(result.rows[0][metrics[0]]);
      return echarts({ series: [{ type: "gauge", max: Math.max(100, Math.ceil(value * 1.25)), data: [{ value, name: result.columns[metrics[0]] }] }] });
    }
    case "map": {
      // Without a supplied outline (none ship with the app) regions are drawn as ranked bars.
      const outline = readOutline(geo);
      return outline ? { kind: "echarts", option: choropleth(result, outline), outline } : echarts(cartesian(result, "horizontal-bar"));
    }
    case "forecast-band":
      return echarts(forecastBand(result));
    default:
      return echarts(cartesian(result, type));
  }
}
