// The chart types every result can be drawn as: their ids, the picker groups (whose order is the
// tie-break order of the ranking) and the aliases models and people use for them.

export const PICKER_GROUPS: [string, string[]][] = [
  ["Basic", ["line", "bar", "column", "area", "scatter", "effect-scatter", "candlestick", "pie", "doughnut", "step", "stacked-bar", "stacked-area", "horizontal-bar", "time-series-line", "time-series-bar", "time-series-area", "time-series-scatter"]],
  ["Statistical", ["heatmap", "boxplot", "parallel"]],
  ["Hierarchy & flow", ["treemap", "sunburst", "sankey", "tree", "graph"]],
  ["Geo", ["map"]],
  ["Other", ["radar", "funnel", "gauge", "forecast-band"]],
  ["Tables & KPIs", ["table", "pivot-table", "big-number", "big-number-trendline"]],
];

export const CHART_IDS: string[] = PICKER_GROUPS.flatMap(([, ids]) => ids);

const ALIASES: Record<string, string> = {
  "vertical-bar": "bar",
  effectscatter: "effect-scatter",
  effect_scatter: "effect-scatter",
  ohlc: "candlestick",
  "k-line": "candlestick",
  kline: "candlestick",
  donut: "doughnut",
  stackedbar: "stacked-bar",
  stackedarea: "stacked-area",
  hbar: "horizontal-bar",
  "bar-horizontal": "horizontal-bar",
  "timeseries-line": "time-series-line",
  "ts-line": "time-series-line",
  "timeseries-bar": "time-series-bar",
  "ts-bar": "time-series-bar",
  "timeseries-area": "time-series-area",
  "ts-area": "time-series-area",
  "timeseries-scatter": "time-series-scatter",
  "ts-scatter": "time-series-scatter",
  "box-plot": "boxplot",
  "parallel-coordinates": "parallel",
  parallel_coordinates: "parallel",
  network: "graph",
  choropleth: "map",
  geo: "map",
  forecast: "forecast-band",
  bignumber: "big-number",
  kpi: "big-number",
  pivot: "pivot-table",
};

const KNOWN = new Set(CHART_IDS);

// A name from a tag, the question or the user: an id or alias gives the id, anything else the default.
export function canonicalChartId(name: string | null | undefined, fallback = "bar"): string {
  const key = (name ?? "").trim().toLowerCase();
  if (!key) return fallback;
  if (KNOWN.has(key)) return key;
  return ALIASES[key] ?? fallback;
}

// Position in catalog order; ties in the ranking go to the earlier type.
export function catalogOrder(id: string): number {
  return CHART_IDS.indexOf(id);
}

// Which picker groups show, holding only the allowed types.
export function allowedGroups(allowed: string[]): [string, string[]][] {
  const set = new Set(allowed);
  return PICKER_GROUPS.map(([name, ids]) => [name, ids.filter((id) => set.has(id))] as [string, string[]]).filter(([, ids]) => ids.length > 0);
}
