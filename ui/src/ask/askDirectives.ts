// The fixed system texts sent with a generation: the mode directives, the catalog grounding and
// the output contract.
import { datasetId } from "../search/quickSearch";
import type { AnalysisMode } from "./sqlText";

export const PLANNER_DIRECTIVES: Record<AnalysisMode, string | null> = {
  auto: null,
  basic_sql: "User selected BASIC SQL mode. Prefer straightforward SQL BI lane and avoid decomposition unless absolutely required.",
  advanced_sql: "User selected ADVANCED SQL mode. Prefer SQL BI lane with rich SQL patterns (CTEs, window/rank functions, nested subqueries) where they improve correctness and explainability.",
  ml_analytics: "User selected ML ANALYTICS mode. Prefer advanced/forecast lanes and prepare outputs suitable for downstream ML/statistical analysis.",
};

export const GENERATION_DIRECTIVES: Record<AnalysisMode, string | null> = {
  auto: null,
  basic_sql: "Generation mode: BASIC SQL. Produce clear, simple SQL with minimal nesting and avoid unnecessary advanced constructs.",
  advanced_sql: "Generation mode: ADVANCED SQL. Prefer robust SQL with CTEs, window/rank functions, and subqueries where appropriate. Optimize for analytical correctness, not minimal complexity.",
  ml_analytics: "Generation mode: ML ANALYTICS. Shape SQL for feature-rich analysis (time windows, cohorts, ranking, trend-ready outputs) and compatibility with forecasting/statistical steps.",
};

export interface CatalogTarget {
  id: string;
  name: string;
  layer?: string | null;
  sinkUri?: string | null;
}

type Row = Record<string, unknown>;
const text = (v: unknown) => (typeof v === "string" && v.trim() ? v : null);

// The catalog's dataset record (camelCase or snake_case keys) as the target the prompts name.
export function catalogTargetOf(row: Row | null | undefined): CatalogTarget | null {
  if (!row) return null;
  const id = datasetId(row);
  if (!id) return null;
  return { id, name: text(row.name) ?? id, layer: text(row.layer), sinkUri: text(row.sinkUri) ?? text(row.sink_uri) };
}

export function catalogGrounding(target: CatalogTarget | null, lineageHint: string | null): string {
  if (!target) return "Agent catalog grounding: no catalog dataset currently selected. Prefer stable table names from current schema and avoid ad hoc connection switching.";
  const line = `Agent catalog grounding: default to catalog dataset ID ${target.id} (name=${target.name}, layer=${target.layer ?? ""}, sink_uri=${target.sinkUri ?? ""}). Use catalog IDs in reasoning and avoid ad hoc connection switching.`;
  return lineageHint ? `${line}\n${lineageHint}` : line;
}

const FENCE = "```";

export const OUTPUT_CONTRACT = [
  "Output contract:",
  `- Return SQL in fenced blocks: ${FENCE}sql ... ${FENCE}.`,
  "- Always add one chart tag per SQL block as [CHART_TYPE: canonical_id].",
  "- If and only if the user explicitly asks for a dashboard or multiple charts, return 5-6 distinct query blocks.",
  "- For dashboard output, format each block as: [TITLE: short title] then",
  `${FENCE}sql ... ${FENCE}`,
  "then [CHART_TYPE: canonical_id].",
  "- Canonical chart ids include: bar, line, area, column, pie, doughnut, scatter, heatmap, table, horizontal-bar, time-series-line, forecast-band, parallel, treemap, boxplot, radar, funnel, gauge, stacked-bar, stacked-area, map.",
  "- Use only table/column names present in schema. Never invent identifiers.",
  "- If unsure, use [CHART_TYPE: table].",
].join("\n");
