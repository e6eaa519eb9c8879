// Budget status and usage as the language-model settings show them.

export interface BudgetStatus {
  today_estimated_cost_usd: number;
  daily_budget_usd: number;
  session_calls: number;
  per_session_max_calls: number;
  hard_limit_reached: boolean;
}

export function budgetLine(s: Partial<BudgetStatus> | null | undefined): string | null {
  if (!s || typeof s.today_estimated_cost_usd !== "number") return null;
  const budget = Number(s.daily_budget_usd ?? 0);
  return `Today: $${s.today_estimated_cost_usd.toFixed(4)} of $${budget.toFixed(2)} · Session calls: ${Number(s.session_calls ?? 0)} / ${Number(s.per_session_max_calls ?? 0)}`;
}

export const USAGE_PERIODS: [string, string][] = [
  ["today", "Today"],
  ["week", "Last 7 days"],
  ["month", "Last 30 days"],
];

export interface ModelUsage {
  provider: string;
  model: string;
  calls: number;
  prompt_tokens: number;
  completion_tokens: number;
  estimated_cost_usd: number;
}

export interface UsageStats {
  total_calls: number;
  failed_calls: number;
  prompt_tokens: number;
  completion_tokens: number;
  estimated_cost_usd: number;
  avg_latency_ms: number;
  by_model: ModelUsage[];
}

export function asUsage(answer: unknown): UsageStats | null {
  const a = answer as Partial<UsageStats> | null;
  if (!a || typeof a !== "object" || typeof a.total_calls !== "number") return null;
  return {
    total_calls: a.total_calls,
    failed_calls: Number(a.failed_calls ?? 0),
    prompt_tokens: Number(a.prompt_tokens ?? 0),
    completion_tokens: Number(a.completion_tokens ?? 0),
    estimated_cost_usd: Number(a.estimated_cost_usd ?? 0),
    avg_latency_ms: Number(a.avg_latency_ms ?? 0),
    by_model: Array.isArray(a.by_model) ? a.by_model : [],
  };
}

export const usd = (n: number) => `$${n.toFixed(4)}`;
