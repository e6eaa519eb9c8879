// Monitor without the screen: limits, the cost center, the observe bars, scheduler rows, alert
// rules and their delivery, and the monitor form. Clock and storage are passed in.
import { jsonObject } from "../common/jsonObject";
import { randomDigits } from "../common/ids";
import { proposalInput } from "../decisions/decisionRules";

export interface OpsMetrics {
  total_runs: number;
  success_rate: number;
  avg_duration_ms: number;
  total_cost_usd: number;
  active_anomalies: number;
}

export interface Limits {
  cost_cap_usd: number;
  freshness_sla_minutes: number;
  anomaly_threshold_pct: number;
}
export const DEFAULT_LIMITS: Limits = { cost_cap_usd: 500, freshness_sla_minutes: 60, anomaly_threshold_pct: 25 };

// A typed value that is not a number is refused and the last good value stays, so a typo never
// turns a guard off by storing 0.
export function parseNumberInput(text: string, label: string): { value: number } | { error: string } {
  const t = text.trim();
  const n = Number(t);
  if (t === "" || !Number.isFinite(n)) return { error: `${label} must be a number.` };
  return { value: n };
}

export function limitsFrom(stored: unknown): Limits {
  const s = (stored && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  const pick = (k: keyof Limits) => (typeof s[k] === "number" && Number.isFinite(s[k]) ? (s[k] as number) : DEFAULT_LIMITS[k]);
  return { cost_cap_usd: pick("cost_cap_usd"), freshness_sla_minutes: pick("freshness_sla_minutes"), anomaly_threshold_pct: pick("anomaly_threshold_pct") };
}

export function costCenter(cost: number, cap: number) {
  return { utilization: Math.min(100, (cost / Math.max(1, cap)) * 100), forecast: cost * 1.15, over: cap > 0 && cost > cap };
}

export const overCapBanner = (cap: number) =>
  `Workspace cost proxy exceeds the configured cap ($${cap}). Non-critical runs should halt until finance approves a cap raise (queue ops_policy below).`;

// A stored time (epoch milliseconds or ISO text) in the user's locale; nothing when absent.
export const localTime = (t: string | number | undefined) => (t === undefined || t === "" ? "" : new Date(typeof t === "number" ? t : Date.parse(t)).toLocaleString());

export type RunClass = "ok" | "bad" | "other";
export function runClass(status: string | null | undefined): RunClass {
  const s = (status ?? "").toLowerCase();
  if (/succeeded|dry_run_ok|stub_completed/.test(s)) return "ok";
  // A run its quality gate blocked did not publish: it is not a quiet "other".
  if (/failed|cancelled|blocked/.test(s)) return "bad";
  return "other";
}

export function statusTone(status: string | null | undefined): "success" | "error" | "warning" | "info" | "muted" {
  const s = (status ?? "").toLowerCase();
  if (["succeeded", "stub_completed", "dry_run_ok"].includes(s)) return "success";
  if (s === "failed") return "error";
  if (s === "cancelled" || s === "blocked") return "warning";
  if (s === "running" || s === "queued") return "info";
  return "muted";
}

export interface ObserveBars {
  freshness: number;
  drift: number;
  volume: number;
  volumeWarning: boolean;
  groundedness: number;
  window: string;
}

// Heights in percent. Groundedness follows active anomalies only; the screen says so.
export function observeBars(metrics: OpsMetrics, limits: Limits, timeline: { status?: string | null }[]): ObserveBars {
  const minutes = metrics.avg_duration_ms / 60_000;
  const freshness = Math.max(8, Math.round(100 * (1 - Math.min(1, minutes / Math.max(1, limits.freshness_sla_minutes)))));
  const drift = Math.min(100, Math.max(8, metrics.success_rate * 100));
  const recent = timeline.slice(0, 24).map((r) => runClass(r.status));
  const ok = recent.filter((c) => c === "ok").length;
  const bad = recent.filter((c) => c === "bad").length;
  const volume = recent.length ? Math.round((100 * ok) / recent.length) : 20;
  return {
    freshness, drift, volume, volumeWarning: bad > 0,
    groundedness: metrics.active_anomalies > 0 ? 32 : 88,
    window: `Last window: ${ok} ok · ${bad} failed/blocked/cancelled · ${recent.length - ok - bad} other · ${recent.length} runs`,
  };
}

export interface ScheduleRow {
  pipelineId: string;
  cron: string;
  timezone: string;
  upstream: string;
}
export const newScheduleRow = (): ScheduleRow => ({ pipelineId: "", cron: "0 6 * * *", timezone: "UTC", upstream: "" });

// Only rows with both a pipeline and a cron go to the scheduler; time zones and upstream ids stay
// in the draft.
export function tickSchedules(rows: ScheduleRow[]): { pipelineId: string; cron: string }[] {
  return rows.filter((r) => r.pipelineId.trim() && r.cron.trim()).map((r) => ({ pipelineId: r.pipelineId.trim(), cron: r.cron.trim() }));
}

export type MetricKind = "success_rate" | "cost_usd" | "anomaly_count";
export const METRIC_KINDS: [MetricKind, string][] = [["success_rate", "Success rate %"], ["cost_usd", "Cost USD"], ["anomaly_count", "Anomaly count"]];

export interface AlertRule {
  id: string;
  name: string;
  metricKind: MetricKind;
  threshold: string;
  route: string;
  enabled: boolean;
}
export const newRule = (now: number): AlertRule => ({ id: `rule_${now}`, name: "New rule", metricKind: "success_rate", threshold: "95", route: "slack://#dataops", enabled: true });

const thresholdOf = (rule: AlertRule) => {
  const parsed = parseNumberInput(rule.threshold, "Threshold");
  return "value" in parsed ? parsed.value : 0;
};

export interface RuleCheck {
  rule: AlertRule;
  value: number;
  threshold: number;
  fires: boolean;
  text: string;
}

export function checkRule(rule: AlertRule, m: OpsMetrics): RuleCheck {
  const threshold = thresholdOf(rule);
  if (rule.metricKind === "success_rate") {
    const rate = m.success_rate * 100;
    return { rule, value: rate, threshold, fires: rate < threshold, text: `${rule.name}: success_rate ${rate.toFixed(1)}% < ${threshold}%` };
  }
  if (rule.metricKind === "cost_usd") {
    return { rule, value: m.total_cost_usd, threshold, fires: m.total_cost_usd > threshold, text: `${rule.name}: cost $${m.total_cost_usd.toFixed(2)} > $${threshold}` };
  }
  return { rule, value: m.active_anomalies, threshold, fires: m.active_anomalies > threshold, text: `${rule.name}: anomalies ${m.active_anomalies} > ${threshold}` };
}

export const firingTexts = (rules: AlertRule[], m: OpsMetrics | null) => (m ? rules.filter((r) => r.enabled).map((r) => checkRule(r, m)).filter((c) => c.fires).map((c) => c.text) : []);

// Only https URLs are ever called: "slack://" routes and plain http are dropped here.
export function deliveryTargets(extraText: string, rules: AlertRule[]): string[] {
  const all = [...extraText.split(/[\n,]/), ...rules.map((r) => r.route)].map((u) => u.trim());
  return [...new Set(all.filter((u) => /^https:\/\//i.test(u)))];
}

export const AUTO_KEY_PREFIX = "zolan_auto_alert_";
export const DEBOUNCE_MS = 600_000;

export interface KeyValueStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

// Whether automatic delivery sends now: once per set of firing texts every 10 minutes.
export function autoDeliveryDue(firing: string[], targets: string[], store: KeyValueStore, now: number): string | null {
  if (!firing.length || !targets.length) return null;
  const key = AUTO_KEY_PREFIX + firing.join("|");
  const last = Number(store.get(key));
  if (Number.isFinite(last) && last > 0 && now - last < DEBOUNCE_MS) return null;
  return key;
}

// The SQL a pipeline run executed, from its summary.
export function timelineSql(summaryJson: string | null | undefined): string | null {
  const summary = jsonObject(summaryJson);
  if (!summary) return null;
  for (const k of ["executed_sql", "primary_sql", "sql", "compiled_sql"]) {
    const v = summary[k];
    if (typeof v === "string" && v.trim()) return v;
  }
  const nodes = Array.isArray(summary.nodes) ? summary.nodes : [];
  const node = nodes.find((n) => typeof n?.sql === "string" && n.sql.trim());
  return node ? node.sql : null;
}

export const CONDITIONS: [string, string][] = [["gt", "> greater than"], ["gte", "≥ greater than or equal"], ["lt", "< less than"], ["lte", "≤ less than or equal"], ["eq", "= equals"]];

export interface MonitorForm {
  name: string;
  sql: string;
  condition: string;
  threshold: string;
  windowHours: string;
}
export const NEW_MONITOR: MonitorForm = { name: "", sql: "SELECT COUNT(*) FROM ", condition: "lt", threshold: "0", windowHours: "24" };

export function newMonitorId(now: number, random: () => number = Math.random): string {
  return `mon_${now.toString(36)}_${randomDigits(5, 36, random)}`;
}

export function monitorToSave(form: MonitorForm, now: number, random?: () => number): { warning: string } | { args: Record<string, unknown> } {
  if (!form.name.trim()) return { warning: "Name is required" };
  if (!form.sql.trim()) return { warning: "Query SQL is required" };
  const threshold = parseNumberInput(form.threshold, "Threshold");
  if ("error" in threshold) return { warning: "Threshold must be a number" };
  const hours = Number(form.windowHours.trim());
  const windowHours = form.windowHours.trim() !== "" && Number.isInteger(hours) ? hours : 24;
  return { args: { monitorId: newMonitorId(now, random), name: form.name.trim(), datasetId: null, querySql: form.sql.trim(), condition: form.condition, threshold: threshold.value, windowHours, enabled: true } };
}

export function limitsProposalInput(limits: Limits, now: number) {
  return proposalInput({
    origin: "monitor",
    kind: "ops_policy",
    title: "Update monitor limits",
    riskTier: "medium",
    priority: 75,
    owner: "ops",
    sourceTool: "monitor.ops_policy",
    before: { status: "baseline" },
    proposed: limits,
    after: { behavior_if_exceeded: "emit_alert_and_block_noncritical_runs", effective_on_approval: true },
    cost: { rows: 0, bytes: 0, usd: 0, seconds: 1 },
    now,
  });
}

// The line after "Run all monitors": a monitor that could not be checked says so apart from one
// that fired, and only a run with neither is quiet.
export function monitorRunToast(alerts: { message?: unknown }[]): { tone: "success" | "warning" | "error"; text: string } {
  const unchecked = alerts.filter((a) => typeof a.message === "string" && a.message.includes("' could not be checked: ")).length;
  const fired = alerts.length - unchecked;
  if (alerts.length === 0) return { tone: "success", text: "All monitors checked — no conditions triggered." };
  const parts = [fired > 0 ? `${fired} monitor(s) fired` : "", unchecked > 0 ? `${unchecked} monitor(s) could not be checked` : ""];
  return { tone: unchecked > 0 ? "error" : "warning", text: `${parts.filter(Boolean).join(", ")} — check the alert feed.` };
}
