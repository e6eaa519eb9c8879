// Which chart types a result can feed, how they rank, and the choice shown: a requested type
// when the data allows it, else the best-ranked one.
import { CHART_IDS, canonicalChartId, catalogOrder } from "./chartCatalog";
import { profileResult, type QueryResult, type ResultProfile } from "./resultProfile";

export interface ShapeCheck {
  ok: boolean;
  reason: string;
  fallback: string;
}

// What the shape check needs to know of a result.
interface Shape {
  columns: string[];
  hasRows: boolean;
  metricCount: number;
}

const PASS: ShapeCheck = { ok: true, reason: "", fallback: "" };
const fail = (reason: string, fallback: string): ShapeCheck => ({ ok: false, reason, fallback });

function has(shape: Shape, ...names: string[]): boolean {
  const lower = new Set(shape.columns.map((c) => c.toLowerCase()));
  return names.some((n) => lower.has(n));
}

const ALWAYS_ALLOWED = new Set(["table", "pivot-table", "big-number", "big-number-trendline"]);

function checkShape(type: string, shape: Shape): ShapeCheck {
  if (!shape.hasRows || shape.columns.length === 0) return fail("No rows or columns", "table");
  switch (type) {
    case "candlestick":
      return has(shape, "open", "o") && has(shape, "high", "h") && has(shape, "low", "l") && has(shape, "close", "c") ? PASS : fail("Needs open, high, low and close columns", "bar");
    case "heatmap":
      return shape.columns.length >= 3 ? PASS : fail("Needs at least 3 columns", "table");
    case "boxplot":
      return ["min", "q1", "median", "q3", "max"].every((n) => has(shape, n)) || (shape.metricCount >= 1 && shape.columns.length >= 2) ? PASS : fail("Needs min, q1, median, q3 and max columns, or a metric and a category", "table");
    case "parallel":
      return shape.metricCount >= 2 ? PASS : fail("Needs at least two numeric columns", "scatter");
    case "sankey":
      return has(shape, "source", "src", "from") && has(shape, "target", "dst", "to") && has(shape, "value", "weight", "amount") ? PASS : fail("Needs source, target and value columns", "table");
    case "graph":
      return has(shape, "source") && has(shape, "target") ? PASS : fail("Needs source and target columns", "table");
    case "treemap":
    case "sunburst":
      return (has(shape, "path", "path_str", "hierarchy") && has(shape, "value", "size", "amount")) || (has(shape, "id") && has(shape, "parent_id", "parent") && has(shape, "value")) ? PASS : fail("Needs path and value columns, or id, parent_id and value", "table");
    case "tree":
      return has(shape, "id") && has(shape, "parent_id", "parent") && has(shape, "name", "label", "title") ? PASS : fail("Needs id, parent_id and name columns", "table");
    case "map":
      return has(shape, "region", "region_id", "region_key", "id", "name") && has(shape, "value", "metric", "amount") ? PASS : fail("Needs region and value columns", "table");
    case "radar":
      return shape.columns.length >= 2 && shape.metricCount >= 2 ? PASS : fail("Needs at least two numeric columns", "bar");
    default:
      return PASS;
  }
}

function shapeOf(result: QueryResult, profile: ResultProfile | null): Shape {
  return { columns: result.columns ?? [], hasRows: (result.rows ?? []).length > 0, metricCount: profile?.metricCount ?? 0 };
}

export function checkChartShape(type: string, result: QueryResult): ShapeCheck {
  return checkShape(type, shapeOf(result, profileResult(result)));
}

function isAllowed(type: string, shape: Shape, profile: ResultProfile | null): boolean {
  if (ALWAYS_ALLOWED.has(type)) return true;
  if (!checkShape(type, shape).ok) return false;
  if (type.startsWith("time-series-") && !profile?.isTimeseries) return false;
  return !(type === "parallel" && shape.metricCount < 2);
}

const FORECAST_COLUMNS = ["period", "actual", "forecast", "lower", "upper"];

const LAST_RULE_SCORES: Record<string, number> = {
  heatmap: 480, boxplot: 420, radar: 380, funnel: 380, gauge: 380, sankey: 360, graph: 360, tree: 360,
  map: 340, candlestick: 320, table: 450, "pivot-table": 450, bar: 600, line: 600, area: 600,
};

// One rule gives some types a score; the first rule that scores a type settles it.
type Rule = (type: string) => number | undefined;

function rankingRules(p: ResultProfile | null, isForecast: boolean): Rule[] {
  if (!p || p.rowCount === 0 || p.columnCount === 0) return [(t) => (t === "table" ? 50 : 10)];
  if (p.metricCount === 0) return [(t) => (t === "table" ? 500 : 20)];
  const ts = (t: string) => t.startsWith("time-series-");
  const dims = p.columns.find((c) => c.name === p.primaryDimension)?.distinctCount ?? 0;
  return [
    (t) => (t === "forecast-band" && p.isTimeseries && isForecast ? 1000 : undefined),
    (t) => {
      if (!p.isTimeseries) return ts(t) ? 0 : undefined;
      if (ts(t)) return 880;
      return { line: 860, area: 860, "stacked-area": 860, step: 820, bar: 400, column: 400 }[t];
    },
    (t) => {
      if (p.rowCount !== 1 || p.columnCount !== 1 || p.metricCount !== 1) return undefined;
      return { "big-number": 920, "big-number-trendline": 920, table: 900, gauge: 500 }[t] ?? 100;
    },
    (t) => (p.metricCount >= 2 && p.rowCount >= 4 ? { scatter: 780, "effect-scatter": 780, parallel: 760, line: 520 }[t] : undefined),
    (t) => {
      if (p.metricCount !== 1) return undefined;
      if (dims >= 1 && dims <= 6) return { pie: 800, doughnut: 800, bar: 780, column: 780, treemap: 500, sunburst: 500 }[t];
      if (dims >= 7 && dims <= 24) return { bar: 750, "horizontal-bar": 750, column: 750, line: 500 }[t];
      return undefined;
    },
    (t) => (p.metricCount >= 3 && p.rowCount <= 12 ? { table: 700, "pivot-table": 700 }[t] : undefined),
    (t) => LAST_RULE_SCORES[t] ?? 200,
  ];
}

function score(type: string, rules: Rule[]): number {
  for (const rule of rules) {
    const s = rule(type);
    if (s !== undefined) return s;
  }
  return 0;
}

export interface ChartOptions {
  allowed: string[];
  defaultType: string;
  profile: ResultProfile | null;
}

// The allowed types, best first; an empty result allows every type and defaults to "bar".
export function chartOptions(result: QueryResult): ChartOptions {
  const profile = profileResult(result);
  if (!result || !(result.rows ?? []).length || !(result.columns ?? []).length) return { allowed: [...CHART_IDS], defaultType: "bar", profile };
  const shape = shapeOf(result, profile);
  const isForecast = FORECAST_COLUMNS.every((c) => shape.columns.some((n) => n.toLowerCase() === c));
  const rules = rankingRules(profile, isForecast);
  const allowed = CHART_IDS.filter((t) => isAllowed(t, shape, profile))
    .map((t) => ({ t, s: score(t, rules) }))
    .sort((a, b) => b.s - a.s || catalogOrder(a.t) - catalogOrder(b.t))
    .map((x) => x.t);
  return { allowed, defaultType: allowed[0] ?? "table", profile };
}

// A requested type (tag, question or user) when the data allows it, else the default.
export function chooseChart(result: QueryResult, requested?: string | null): string {
  const options = chartOptions(result);
  if (requested && requested.trim()) {
    const id = canonicalChartId(requested);
    if (options.allowed.includes(id)) return id;
  }
  return options.defaultType;
}

export interface Recommendation {
  type: string;
  reason: string;
}

// A type with its reason, for agent-run results. Candidates are checked on a one-row sample
// built from the profile, so only the column names and roles matter.
export function recommendChart(result: QueryResult): Recommendation {
  const p = profileResult(result);
  if (!p || p.rowCount === 0 || p.columnCount === 0) return { type: "table", reason: "Empty or malformed result; falling back to table." };
  if (p.metricCount === 0) return { type: "table", reason: "No numeric columns detected; a table is more appropriate." };
  if (p.rowCount === 1 && p.columnCount === 1) return { type: "table", reason: "Single KPI value; prefer a compact value display over categorical charts." };
  const sample: Shape = { columns: result.columns, hasRows: true, metricCount: p.metricCount };
  const first = (candidates: string[]) => candidates.find((t) => checkShape(t, sample).ok) ?? "bar";
  if (p.isTimeseries) {
    const type = first(["area", "line", "time-series-area", "time-series-line"]);
    return { type, reason: type.endsWith("area") ? "Time series: area emphasizes volume under the curve." : "Time series: line highlights changes over time." };
  }
  const categories = p.columns.find((c) => c.name === p.primaryDimension)?.distinctCount ?? 0;
  if (p.metricCount === 1 && categories <= 20) {
    const list = categories <= 6 ? ["pie", "bar", "area", "doughnut"] : categories <= 12 ? ["bar", "line", "area", "horizontal-bar"] : ["bar", "line", "area", "stacked-bar"];
    const type = first(list);
    return { type, reason: `One metric over ${categories} categor${categories === 1 ? "y" : "ies"}: ${type} compares them at a glance.` };
  }
  if (p.metricCount >= 2 && p.rowCount >= 4 && p.columnCount >= 2) {
    return { type: first(["scatter", "line", "parallel", "effect-scatter"]), reason: "Multiple numeric series: scatter highlights relationships between metrics." };
  }
  if (p.metricCount >= 3 && p.rowCount <= 10) return { type: "table", reason: "Several metrics over a few rows: a table reads best." };
  return { type: first(["bar", "line", "area", "heatmap"]), reason: "Numeric result: rotating chart styles keeps the dashboard visually rich." };
}
