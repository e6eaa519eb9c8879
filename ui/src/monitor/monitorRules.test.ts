import { describe, expect, it } from "vitest";
import {
  autoDeliveryDue, checkRule, costCenter, deliveryTargets, firingTexts, monitorRunToast, monitorToSave, NEW_MONITOR, observeBars, parseNumberInput, tickSchedules, timelineSql,
  type AlertRule, type KeyValueStore, type OpsMetrics,
} from "./monitorRules";

const metrics: OpsMetrics = { total_runs: 10, success_rate: 0.8, avg_duration_ms: 1_800_000, total_cost_usd: 600, active_anomalies: 2 };
const rule = (extra: Partial<AlertRule>): AlertRule => ({ id: "r", name: "R", metricKind: "success_rate", threshold: "95", route: "slack://#dataops", enabled: true, ...extra });

describe("limits and cost", () => {
  it.each([
    ["500", { value: 500 }],
    [" 12.5 ", { value: 12.5 }],
    ["abc", { error: "Monthly cost limit (USD) must be a number." }],
    ["", { error: "Monthly cost limit (USD) must be a number." }],
    ["1e400", { error: "Monthly cost limit (USD) must be a number." }],
  ])("reads %j", (text, out) => {
    expect(parseNumberInput(text, "Monthly cost limit (USD)")).toEqual(out);
  });

  it.each([
    [600, 500, { utilization: 100, over: true }],
    [250, 500, { utilization: 50, over: false }],
    [600, 0, { utilization: 100, over: false }],
  ])("cost %d against cap %d", (cost, cap, out) => {
    expect(costCenter(cost, cap)).toMatchObject(out);
    expect(costCenter(cost, cap).forecast).toBeCloseTo(cost * 1.15);
  });
});

describe("observe bars", () => {
  it("scores freshness, drift, volume and groundedness, and counts the window", () => {
    const runs = [{ status: "succeeded" }, { status: "failed" }, { status: "running" }, { status: "dry_run_ok" }];
    expect(observeBars(metrics, { cost_cap_usd: 500, freshness_sla_minutes: 60, anomaly_threshold_pct: 25 }, runs)).toEqual({
      freshness: 50, drift: 80, volume: 50, volumeWarning: true, groundedness: 32, window: "Last window: 2 ok · 1 failed/blocked/cancelled · 1 other · 4 runs",
    });
    // A blocked run warns like a failed one.
    expect(observeBars(metrics, { cost_cap_usd: 500, freshness_sla_minutes: 60, anomaly_threshold_pct: 25 }, [{ status: "succeeded" }, { status: "blocked" }])).toMatchObject({
      volumeWarning: true, window: "Last window: 1 ok · 1 failed/blocked/cancelled · 0 other · 2 runs",
    });
    expect(observeBars({ ...metrics, active_anomalies: 0, avg_duration_ms: 10 * 3_600_000, success_rate: 0 }, { cost_cap_usd: 1, freshness_sla_minutes: 60, anomaly_threshold_pct: 1 }, [])).toMatchObject({ freshness: 8, drift: 8, volume: 20, groundedness: 88 });
  });
});

describe("scheduler tick", () => {
  it.each([
    [[{ pipelineId: "a", cron: "0 6 * * *" }, { pipelineId: "b", cron: " " }], [{ pipelineId: "a", cron: "0 6 * * *" }]],
    [[{ pipelineId: "", cron: "0 6 * * *" }, { pipelineId: "b", cron: "" }], []],
  ])("sends complete rows only", (rows, sent) => {
    expect(tickSchedules(rows.map((r) => ({ ...r, timezone: "Europe/Paris", upstream: "x" })))).toEqual(sent);
  });
});

describe("alert rules and delivery", () => {
  it.each([
    [rule({}), true, "R: success_rate 80.0% < 95%"],
    [rule({ threshold: "50" }), false, "R: success_rate 80.0% < 50%"],
    [rule({ metricKind: "cost_usd", threshold: "500" }), true, "R: cost $600.00 > $500"],
    [rule({ metricKind: "anomaly_count", threshold: "2" }), false, "R: anomalies 2 > 2"],
  ])("checks %j", (r, fires, text) => {
    expect(checkRule(r, metrics)).toMatchObject({ fires, text });
  });

  it("evaluates enabled rules only", () => {
    expect(firingTexts([rule({ enabled: false }), rule({ name: "On" })], metrics)).toEqual(["On: success_rate 80.0% < 95%"]);
    expect(firingTexts([rule({})], null)).toEqual([]);
  });

  it("calls only https targets, once each", () => {
    const rules = [rule({ route: "slack://#dataops" }), rule({ route: "HTTPS://hooks.example.com/a" }), rule({ route: "http://plain.example.com" })];
    expect(deliveryTargets("https://hooks.example.com/b, http://x.example.com\n https://hooks.example.com/b\nftp://x", rules)).toEqual(["https://hooks.example.com/b", "HTTPS://hooks.example.com/a"]);
  });

  it("auto-delivers once per firing set in ten minutes, and at once when the set changes", () => {
    const mem = new Map<string, string>();
    const store: KeyValueStore = { get: (k) => mem.get(k) ?? null, set: (k, v) => void mem.set(k, v) };
    const targets = ["https://hooks.example.com"];
    const t0 = 1_000_000;
    const key = autoDeliveryDue(["A"], targets, store, t0);
    expect(key).toBe("zolan_auto_alert_A");
    store.set(key!, String(t0));
    expect(autoDeliveryDue(["A"], targets, store, t0 + 599_000)).toBeNull();
    expect(autoDeliveryDue(["A", "B"], targets, store, t0 + 1000)).toBe("zolan_auto_alert_A|B");
    expect(autoDeliveryDue(["A"], targets, store, t0 + 600_000)).toBe("zolan_auto_alert_A");
    expect(autoDeliveryDue(["A"], [], store, t0 + 700_000)).toBeNull();
    expect(autoDeliveryDue([], targets, store, t0 + 700_000)).toBeNull();
  });
});

describe("monitor form and timeline SQL", () => {
  it.each([
    [{ name: " " }, { warning: "Name is required" }],
    [{ name: "n", sql: "" }, { warning: "Query SQL is required" }],
    [{ name: "n", threshold: "abc" }, { warning: "Threshold must be a number" }],
  ])("refuses %j", (form, out) => {
    expect(monitorToSave({ ...NEW_MONITOR, ...form }, 1)).toEqual(out);
  });

  it("saves a window that is not a whole number as 24 hours", () => {
    const saved = monitorToSave({ ...NEW_MONITOR, name: " Drop ", sql: "SELECT 1 ", threshold: "1.5", windowHours: "abc" }, 36 ** 3, () => 0) as { args: Record<string, unknown> };
    expect(saved.args).toEqual({ monitorId: "mon_1000_00000", name: "Drop", datasetId: null, querySql: "SELECT 1", condition: "lt", threshold: 1.5, windowHours: 24, enabled: true });
  });

  it.each([
    ['{"primary_sql":" ","sql":"SELECT 2","compiled_sql":"SELECT 3"}', "SELECT 2"],
    ['{"nodes":[{"sql":""},{"sql":"SELECT 4"}]}', "SELECT 4"],
    ["not json", null],
    ["{}", null],
  ])("extracts SQL from %s", (summary, sql) => {
    expect(timelineSql(summary)).toBe(sql);
  });
});

describe("a run of the monitors", () => {
  const fired = { message: "Monitor 'A' fired: value 2.0000 dropped below threshold 15.0000" };
  const unchecked = { message: "Monitor 'B' could not be checked: Binder Error: column nope not found" };
  it.each([
    [[], { tone: "success", text: "All monitors checked — no conditions triggered." }],
    [[fired, fired], { tone: "warning", text: "2 monitor(s) fired — check the alert feed." }],
    [[unchecked], { tone: "error", text: "1 monitor(s) could not be checked — check the alert feed." }],
    [[fired, unchecked], { tone: "error", text: "1 monitor(s) fired, 1 monitor(s) could not be checked — check the alert feed." }],
  ])("%j", (alerts, toast) => {
    expect(monitorRunToast(alerts)).toEqual(toast);
  });
});
