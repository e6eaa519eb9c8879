// The PDF report's plan, apart from drawing: which pages hold what, the KPI cards, the default
// insight, the SQL lines of the appendix, and the gates checked before saving.
import { readsAsNumber } from "../charts/resultProfile";
import type { Widget } from "./dashboardDoc";

export const PAGE = { width: 210, height: 297, margin: 16, content: 178, appendixBreak: 255 } as const;
export const REPORT_FILE = "Varnoth_Premium_Report.pdf";
export const DEFAULT_TITLE = "Varnoth Dashboard Report";

export function tableOfContents(widgetCount: number): [string, number][] {
  return [["Cover", 1], ["Table of Contents", 2], ["KPI Summary", 3], ["Chart Pages", 4], ["Appendix", 4 + widgetCount]];
}

export function kpiScore(w: Widget): number {
  const type = w.chartType;
  const base = type === "big-number" || type === "big-number-trendline" ? 10 : type === "table" ? 1 : 4;
  const first = w.queryResult?.rows[0] ?? [];
  return base + (first.some(readsAsNumber) ? 2 : 0);
}

export interface KpiCard {
  title: string;
  value: string;
}

// The six best-scoring widgets (ties keep their order), each with its first row's first number.
export function kpiCards(widgets: Widget[]): KpiCard[] {
  return widgets
    .map((w, i) => ({ w, i, s: kpiScore(w) }))
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .slice(0, 6)
    .map(({ w }) => {
      const value = (w.queryResult?.rows[0] ?? []).find(readsAsNumber);
      return { title: w.title, value: value === undefined ? "n/a" : String(value) };
    });
}

export function defaultInsight(w: Widget): string {
  const rows = w.queryResult?.row_count ?? w.queryResult?.rows.length ?? 0;
  if (rows === 0) return `No rows were returned for "${w.title}", so there is nothing to summarize yet.`;
  return `"${w.title}" summarizes ${rows} record${rows === 1 ? "" : "s"} from the dashboard's data.`;
}

// A model's annotation as plain text: markdown marks removed, at most two sentences.
export function plainInsight(text: string): string {
  const plain = text.replace(/```[\s\S]*?```/g, " ").replace(/[*_`#>]+/g, "").replace(/\[(.*?)\]\(.*?\)/g, "$1").replace(/\s+/g, " ").trim();
  const sentences = plain.match(/[^.!?]+[.!?]+/g) ?? (plain ? [plain] : []);
  return sentences.slice(0, 2).map((s) => s.trim()).join(" ");
}

export const sqlLines = (sql: string) => sql.split("\n").map((l) => l.trimEnd()).filter((l) => l.trim()).slice(0, 6);

export interface ReportPages {
  cover: number;
  contents: number;
  kpi: number;
  charts: number[];
  appendix: number;
  total: number;
}

export function qaGateFailures(pages: ReportPages): string[] {
  const failed: string[] = [];
  if (pages.cover !== 1) failed.push("cover_page");
  if (pages.kpi !== 3) failed.push("kpi_page");
  if (pages.appendix < 1 || pages.appendix > pages.total) failed.push("appendix_page");
  if (pages.charts.length === 0) failed.push("chart_pages");
  return failed;
}

export const footerLeft = (generated: string) => `Varnoth Report • Generated ${generated}`;
export const footerRight = (page: number, total: number) => `Page ${page} of ${total}`;
