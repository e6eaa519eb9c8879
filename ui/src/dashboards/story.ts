// The story dashboard: insight candidates become widgets (SQL with quoted names, a chart by the
// candidate's template), and the finished widgets are linked in a few plain bullets.
import { quoteIdentifierFor } from "../ask/sqlText";
import { profileResult } from "../charts/resultProfile";
import { fnv1a } from "../charts/timeValues";
import type { Widget } from "./dashboardDoc";

export interface InsightCandidate {
  id: string;
  title?: string;
  sql_template_id?: string;
  bindings?: Record<string, string>;
  confidence?: { score?: number };
}

const TEMPLATE_ORDER = ["trend_time_metric", "breakdown_dim_metric", "kpi_count_rows"];
export const STORY_SIZE = 6;

function templateRank(c: InsightCandidate): number {
  const i = TEMPLATE_ORDER.indexOf(c.sql_template_id ?? "");
  return i < 0 ? TEMPLATE_ORDER.length : i;
}

export function pickCandidates(candidates: InsightCandidate[]): InsightCandidate[] {
  return candidates
    .map((c, i) => ({ c, i }))
    .sort((a, b) => templateRank(a.c) - templateRank(b.c) || (b.c.confidence?.score ?? 0) - (a.c.confidence?.score ?? 0) || a.i - b.i)
    .slice(0, STORY_SIZE)
    .map(({ c }) => c);
}

export function candidateWidget(c: InsightCandidate, engineKind: string | null | undefined): Pick<Widget, "sql" | "chartType" | "title" | "sqlTemplateId" | "sourceTable"> {
  const q = (name: string) => quoteIdentifierFor(name, engineKind);
  const b = c.bindings ?? {};
  const title = c.title || c.id;
  const base = { title, sqlTemplateId: c.sql_template_id, sourceTable: b.table };
  if (!b.table) return { ...base, sql: "SELECT 1", chartType: "table" };
  const table = q(b.table);
  const hash = fnv1a(c.id);
  switch (c.sql_template_id) {
    case "kpi_count_rows":
      return { ...base, sql: `SELECT COUNT(*) AS count FROM ${table}`, chartType: "table" };
    case "trend_time_metric":
      if (b.time_col && b.metric_col) return { ...base, sql: `SELECT ${q(b.time_col)} AS period, SUM(${q(b.metric_col)}) AS value FROM ${table} GROUP BY 1 ORDER BY 1 LIMIT 200`, chartType: hash % 2 === 0 ? "line" : "area" };
      break;
    case "breakdown_dim_metric":
      if (b.dim_col && b.metric_col) return { ...base, sql: `SELECT ${q(b.dim_col)} AS dimension, SUM(${q(b.metric_col)}) AS value FROM ${table} GROUP BY 1 ORDER BY 2 DESC LIMIT 25`, chartType: ["bar", "pie", "area"][hash % 3] };
      break;
  }
  return { ...base, sql: `SELECT * FROM ${table} LIMIT 50`, chartType: "table" };
}

export function noValidStoryLine(tried: number, reasons: string[]): string {
  return `No story widgets passed SQL validation (${tried} candidates tried; ${reasons.slice(0, 3).join("; ")}). Refresh context or simplify schema/dialect.`;
}

const isTimeShaped = (w: Widget) => !!w.queryResult && !!profileResult(w.queryResult)?.isTimeseries;

// At most six links between the finished widgets, none twice.
export function connectionBullets(widgets: Widget[]): string[] {
  const done = widgets.filter((w) => w.queryResult && !w.error);
  if (done.length <= 1) return ["Add more charts or ask the assistant for a multi-widget dashboard to see cross-chart links."];
  const out = new Set<string>();
  const byTable = new Map<string, string[]>();
  for (const w of done) if (w.sourceTable) byTable.set(w.sourceTable, [...(byTable.get(w.sourceTable) ?? []), w.title]);
  for (const [table, titles] of byTable) if (titles.length > 1) out.add(`${titles.join(", ")} draw from the same table ${table}.`);
  for (let i = 0; i < done.length; i++) {
    for (let j = i + 1; j < done.length; j++) {
      const [a, b] = [done[i], done[j]];
      if (a.axisSpec?.x && a.axisSpec.x === b.axisSpec?.x) out.add(`${a.title} and ${b.title} share the x column ${a.axisSpec.x}.`);
    }
  }
  const timed = done.filter(isTimeShaped);
  if (timed.length >= 2) out.add(`${timed.map((w) => w.title).join(", ")} are time series; read them together for trend alignment.`);
  for (let i = 0; i < timed.length; i++) {
    for (let j = i + 1; j < timed.length; j++) {
      const periods = new Set(timed[i].queryResult!.rows.slice(0, 100).map((r) => String(r[0])));
      const shared = timed[j].queryResult!.rows.slice(0, 100).find((r) => periods.has(String(r[0])));
      if (shared) out.add(`${timed[i].title} and ${timed[j].title} overlap in period ${String(shared[0])}.`);
    }
  }
  return [...out].slice(0, 6);
}

export type NarrativeSource = "hybrid" | "llm" | "deterministic";
export function narrativeSource(modelAnswered: boolean, links: number): NarrativeSource {
  if (modelAnswered) return links > 0 ? "hybrid" : "llm";
  return "deterministic";
}

export const CITATIONS = "Citations: evidence:catalog_schema_profile evidence:widget_sql_lineage evidence:layout_snapshot_recipe.";

export function narrativePrompt(widgets: Widget[], links: string[]): string {
  const charts = widgets.map((w) => {
    const sample = JSON.stringify(w.queryResult?.rows.slice(0, 12) ?? []);
    return `- ${w.title} (chart ${w.chartType}, table ${w.sourceTable ?? "unknown"}, x ${w.axisSpec?.x ?? "?"}, y ${(w.axisSpec?.y ?? []).join("/")}): ${sample}`;
  });
  return ["Describe this dashboard for an executive.", "Charts:", ...charts, "Detected links:", ...links.map((l) => `- ${l}`), "Write one short executive paragraph, then 3 to 5 bullet lines."].join("\n");
}
