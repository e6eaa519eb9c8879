// Rule statistics from the loaded DQ run reports, oldest first: evaluations, passes, failures,
// pass rate, the last report and the last 16 outcomes; and the board's filters.

export interface RunReport {
  rule_id?: string;
  ruleId?: string;
  passed?: number | boolean;
  created_at?: string | number;
  details_json?: string | null;
  [key: string]: unknown;
}

export interface RuleStats {
  evaluations: number;
  passes: number;
  failures: number;
  passRate: number | null;
  last: RunReport | null;
  history: boolean[];
}

export const HISTORY_LENGTH = 16;
export const ruleOf = (r: RunReport) => r.rule_id ?? r.ruleId ?? "";
type Outcome = Pick<RunReport, "passed" | "details_json">;
export const reportPassed = (r: Outcome) => r.passed === 1 || r.passed === true;
// A dry run's report tested nothing (its details say `evaluated: false`; older files stored it as
// passed, known by its evaluator): it is neither a pass nor a failure, and counts as no evaluation.
export function reportEvaluated(r: Outcome): boolean {
  try {
    const d = JSON.parse(r.details_json ?? "") as Record<string, unknown> | null;
    return d?.evaluated !== false && d?.evaluator !== "phase3_stub_parse_only";
  } catch {
    return true;
  }
}
export type ReportOutcome = "pass" | "fail" | "not_evaluated";
export const reportOutcome = (r: Outcome): ReportOutcome => (!reportEvaluated(r) ? "not_evaluated" : reportPassed(r) ? "pass" : "fail");
export const outcomeLabel: Record<ReportOutcome, string> = { pass: "passed", fail: "failed", not_evaluated: "not evaluated" };

export function outcomeTally(reports: Outcome[]): Record<ReportOutcome, number> {
  const t = { pass: 0, fail: 0, not_evaluated: 0 };
  for (const r of reports) t[reportOutcome(r)] += 1;
  return t;
}

// A run's line: failures first; "passing" only when every report passed.
export function tallyText(t: Record<ReportOutcome, number>): string {
  const unchecked = t.not_evaluated ? `${t.not_evaluated} not evaluated` : "";
  if (t.fail) return [`${t.fail} failing`, unchecked].filter(Boolean).join(", ");
  return unchecked ? [t.pass ? `${t.pass} passing` : "", unchecked].filter(Boolean).join(", ") : `${t.pass} passing`;
}
const timeOf = (r: RunReport) => (typeof r.created_at === "number" ? r.created_at : Date.parse(String(r.created_at ?? "")) || 0);

export function ruleStats(reports: RunReport[]): Map<string, RuleStats> {
  const sorted = [...reports].sort((a, b) => timeOf(a) - timeOf(b));
  const out = new Map<string, RuleStats>();
  for (const r of sorted) {
    const id = ruleOf(r);
    if (!id || !reportEvaluated(r)) continue;
    const s = out.get(id) ?? { evaluations: 0, passes: 0, failures: 0, passRate: null, last: null, history: [] };
    s.evaluations += 1;
    if (reportPassed(r)) s.passes += 1;
    else s.failures += 1;
    s.passRate = s.passes / s.evaluations;
    s.last = r;
    s.history = [...s.history, reportPassed(r)].slice(-HISTORY_LENGTH);
    out.set(id, s);
  }
  return out;
}

export type BoardFilter = "all" | "passing" | "failing" | "stale";

export function matchesFilter(stats: RuleStats | undefined, filter: BoardFilter): boolean {
  if (filter === "all") return true;
  if (filter === "stale") return !stats || stats.evaluations === 0;
  if (filter === "failing") return !!stats && stats.failures > 0;
  return !!stats && stats.evaluations > 0 && stats.failures === 0;
}

export interface RuleRow {
  id: string;
  name?: string;
  rule_json?: string;
  ruleJson?: string;
  severity?: string;
  updated_at?: string;
}

export function matchesText(rule: RuleRow, text: string): boolean {
  const t = text.trim().toLowerCase();
  if (!t) return true;
  return [rule.name ?? "", rule.id, rule.rule_json ?? rule.ruleJson ?? ""].some((v) => v.toLowerCase().includes(t));
}

export function statusText(stats: RuleStats | undefined): { text: string; tone: "pass" | "fail" | "none" } {
  if (!stats || stats.evaluations === 0) return { text: "0 checks", tone: "none" };
  if (stats.failures > 0) return { text: `${stats.failures} fail`, tone: "fail" };
  return { text: `${stats.passes} pass`, tone: "pass" };
}

export function severityBadge(severity: string | undefined): { text: string; tone: "block" | "info" | "warn" } {
  const s = (severity ?? "").toLowerCase();
  if (s === "block") return { text: "BLOCK", tone: "block" };
  if (s === "info") return { text: "INFO", tone: "info" };
  return { text: "WARN", tone: "warn" };
}

// A report's one-line detail: the summary, message or error of its details, else the start.
export function reportDetail(report: RunReport): string {
  const raw = report.details_json ?? "";
  try {
    const d = JSON.parse(raw) as Record<string, unknown>;
    for (const k of ["summary", "message", "error"]) if (typeof d?.[k] === "string") return d[k] as string;
  } catch {
    // Not JSON: shown as it is.
  }
  return raw.slice(0, 120);
}
