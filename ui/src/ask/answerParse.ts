// Reading a model's answer: fenced SQL blocks with the chart and title tags matched to them by
// position, and the prose left once they are taken out.

export interface SqlBlock {
  sql: string;
  chartType: string | null; // null when the block had no tag
  title: string;
}

export interface ParsedAnswer {
  blocks: SqlBlock[];
  prose: string;
}

const FENCE = /```[ \t]*(?:sql)?[ \t]*\n?([\s\S]*?)```/gi;
const CHART_TAG = /\[CHART_TYPE:\s*([^\]]*)\]/gi;
const TITLE_TAG = /\[TITLE:\s*([^\]]*)\]/gi;

export function parseAnswer(text: string): ParsedAnswer {
  const sqls = [...text.matchAll(FENCE)].map((m) => m[1].trim()).filter((s) => s.length > 0);
  const charts = [...text.matchAll(CHART_TAG)].map((m) => m[1].trim());
  const titles = [...text.matchAll(TITLE_TAG)].map((m) => m[1].trim());
  const blocks = sqls.map((sql, i) => ({ sql, chartType: charts[i] || null, title: titles[i] || `Chart ${i + 1}` }));
  const prose = text.replace(FENCE, "").replace(CHART_TAG, "").replace(TITLE_TAG, "").replace(/\n{3,}/g, "\n\n").trim();
  return { blocks, prose };
}
