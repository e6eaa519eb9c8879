// Reading a question before any model sees it: which workspace a goal belongs to, whether it
// asks about the data itself, what it names, and the outcome spec of the turn.

export type GoalRoute = "pipeline" | "dashboard" | "agent" | null;

const PIPELINE_GOAL = [
  /\b(build|create|design|set up)\s+(me\s+)?(a\s+)?(data\s+)?pipeline\b/i,
  /\brun\s+(the\s+)?pipeline\b/i,
  /\bpipeline\s+(for|from|to)\b/i,
  /\betl\s+pipeline\b/i,
];
const DASHBOARD_GOAL = [
  /\b(build|create|design)\s+(me\s+)?(a\s+)?(an\s+)?(new\s+)?(executive\s+)?dashboard\b/i,
  /\bdashboard\s+(for|about|showing)\b/i,
  /\bexecutive\s+dashboard\b/i,
  /\bbuild\s+(me\s+)?(a\s+)?report\s+board\b/i,
];
const AGENT_GOAL = [/\b(use\s+)?agent\s+to\b/i, /\brun\s+(the\s+)?agent\b/i, /\blet\s+(the\s+)?agent\b/i, /\bagent\s+run\b/i, /\bautomate\s+(this|that|the)\b/i, /\bhave\s+the\s+agent\b/i];

export function routeGoal(question: string): GoalRoute {
  if (PIPELINE_GOAL.some((r) => r.test(question))) return "pipeline";
  if (DASHBOARD_GOAL.some((r) => r.test(question))) return "dashboard";
  if (AGENT_GOAL.some((r) => r.test(question))) return "agent";
  return null;
}

// Where each routed goal opens.
export const ROUTE_TARGETS = { pipeline: "pipelines", dashboard: "dashboards", agent: "agent" } as const;

export const ROUTE_ANSWERS: Record<Exclude<GoalRoute, null>, string> = {
  pipeline: "Opened **Pipelines**. I will check the current draft so you can review it before running.",
  dashboard: "Opened **Dashboards** with a fresh canvas. Ask for charts or SQL here, or add widgets from Explore / SQL Lab.",
  agent: "Opened the **Agent** workspace and filled the **goal** field. Review settings, then create a run and step through tools.",
};

const ABOUT_THE_DATA = [
  "what is this dataset", "what is this data", "what is this table", "what is this database", "what's this dataset", "what's this data",
  "what does this dataset", "what does this table", "what does this database", "what is the dataset", "what is the schema", "tell me about this",
  "tell me about the schema", "tell me about the data", "describe this", "describe the schema", "describe the table", "describe the data",
  "overview of this", "overview of the schema", "overview of the data", "summarize this dataset", "summarize the schema", "summarize this data",
  "explain this data", "explain the schema", "explain the table", "what tables are there", "what tables exist", "what tables do you",
  "list the tables", "list tables", "list all tables", "what columns", "what fields", "what are the columns", "what are the fields",
  "what are the tables", "what does the schema", "schema overview", "what kind of data", "what type of data", "what's in this", "whats in this",
  "what is in this", "about this dataset", "about this data", "about the schema",
];
const ASKS_FOR_NUMBERS = [
  "show me", "show the", "give me", "calculate", "how many", "how much", "count the", "count of", "sum of", "total ", "average ", "top ",
  "highest", "lowest", "most ", "least ", "filter", "group by", "order by", "compare",
];

export function isConversational(question: string): boolean {
  const q = question.toLowerCase();
  return ABOUT_THE_DATA.some((p) => q.includes(p)) && !ASKS_FOR_NUMBERS.some((p) => q.includes(p));
}

export function isDashboardRequest(question: string): boolean {
  return /\b(dashboard|multiple charts?|multi-chart|widgets?)\b/i.test(question);
}

export function wantsDeepAnalysis(question: string): boolean {
  return /\b(deep|decompose|step[ -]by[ -]step|root cause|investigate|diagnos\w*|hypothesis)\b/i.test(question);
}

export function looksAnalytical(question: string): boolean {
  return /\b(show|list|find|count|sum|avg|average|trend|top|breakdown|compare|analyse|analyze|chart|plot|dashboard|query|sql|table|rows?)\b/i.test(question);
}

const QUESTION_CHARTS: [RegExp, string][] = [
  [/\bpie chart\b/i, "pie"],
  [/\b(doughnut|donut) chart\b/i, "doughnut"],
  [/\bheatmap\b/i, "heatmap"],
  [/\bscatter( plot| chart)?\b/i, "scatter"],
  [/\b(line chart|time series)\b/i, "line"],
  [/\barea chart\b/i, "area"],
  [/\bbar (chart|graph)\b/i, "bar"],
];

export function chartNamedIn(question: string): string | null {
  return QUESTION_CHARTS.find(([r]) => r.test(question))?.[1] ?? null;
}

export type Lane = "sql_bi" | "timeseries_stats" | "forecast" | "ml_experimental" | "conversational";

export const LANE_LABELS: Record<Lane, string> = {
  sql_bi: "SQL / BI",
  timeseries_stats: "Time series",
  forecast: "Forecast",
  ml_experimental: "ML (experimental)",
  conversational: "Conversational",
};

export interface OutcomeSpec {
  kind: "explore_query" | "dashboard_tile" | "metric_question";
  intentSummary: string;
  measures: string[];
  dimensions: string[];
  timeGrain: string | null;
  filters: string[];
  refresh: string | null;
  alerts: string[];
  targetSurface: "dashboard" | "explore";
  plannerLane: Lane | null;
}

const NOT_DIMENSIONS = new Set(["from", "where", "with", "that", "this", "what", "when", "your"]);

function dimensionsOf(question: string): string[] {
  const quoted = [...question.matchAll(/"([^"]+)"/g)].map((m) => m[1].trim()).filter(Boolean);
  const picked = quoted.length
    ? quoted.slice(0, 6)
    : question.split(/\s+/).map((w) => w.replace(/[^\p{L}\p{N}_-]/gu, "")).filter((w) => w.length > 3 && !NOT_DIMENSIONS.has(w.toLowerCase())).slice(0, 4);
  return [...new Set(picked)].slice(0, 8);
}

export function outcomeSpec(question: string): OutcomeSpec {
  const q = question.toLowerCase();
  const kind = /\b(metric|kpi)\b/.test(q) ? "metric_question" : /\b(dashboard|widget)\b/.test(q) ? "dashboard_tile" : "explore_query";
  return {
    kind,
    intentSummary: question.slice(0, 500),
    measures: [],
    dimensions: dimensionsOf(question),
    timeGrain: null,
    filters: [],
    refresh: null,
    alerts: [],
    targetSurface: kind === "dashboard_tile" ? "dashboard" : "explore",
    plannerLane: null,
  };
}
