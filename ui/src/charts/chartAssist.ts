// The model's second opinion on the chart: asked only when the user wants it (or the analysis mode
// is an advanced one), cached per result signature, and used only when it names an allowed type.
import type { Invoke } from "../ask/queryJob";
import type { AnalysisMode } from "../ask/sqlText";
import { canonicalChartId } from "./chartCatalog";
import { chartOptions } from "./chartRules";
import type { QueryResult } from "./resultProfile";

export function assistWanted(smartChartAiAssist: boolean, mode: AnalysisMode, result: QueryResult): boolean {
  return (smartChartAiAssist || mode === "advanced_sql" || mode === "ml_analytics") && result.rows.length > 0;
}

export const resultSignature = (r: QueryResult) => `${r.columns.join("\u0000")}::${r.row_count ?? r.rows.length}`;

export function assistPrompt(result: QueryResult, allowed: string[], isTimeseries: boolean): string {
  return [
    "Pick the best chart for this query result.",
    `Columns: ${result.columns.join(", ")}`,
    `Rows: ${result.row_count ?? result.rows.length}; columns: ${result.columns.length}; time series: ${isTimeseries ? "yes" : "no"}`,
    `First rows: ${JSON.stringify(result.rows.slice(0, 10))}`,
    `Reply with exactly one line: [CHART_TYPE: canonical_id] using one of: ${allowed.join(", ")}`,
    "No other text.",
  ].join("\n");
}

const TAG = /\[CHART_TYPE:\s*([^\]]*)\]/i;
const cache = new Map<string, string>();

// The rule's choice, or the model's allowed one. Any failure keeps the rule's choice.
export async function assistChart(result: QueryResult, ruleChoice: string, schema: string, invoke: Invoke, memo: Map<string, string> = cache): Promise<string> {
  const signature = resultSignature(result);
  const cached = memo.get(signature);
  if (cached) return cached;
  const { allowed, profile } = chartOptions(result);
  try {
    const reply = String(await invoke("generate_sql", {
      messages: [{ role: "user", content: assistPrompt(result, allowed, !!profile?.isTimeseries) }],
      schema,
      decompositionPlan: null,
      compactSchema: true,
      analysisMode: "basic_sql",
    }));
    const tag = TAG.exec(reply)?.[1];
    const id = tag ? canonicalChartId(tag, "") : "";
    if (!id || !allowed.includes(id)) return ruleChoice;
    memo.set(signature, id);
    return id;
  } catch {
    return ruleChoice;
  }
}
