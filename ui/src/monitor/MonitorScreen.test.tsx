import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { PIPELINE_RUN_COMPLETED_EVENT } from "../bridge/events";
import { MonitorScreen } from "./MonitorScreen";
import { TICK_MS } from "./DataOpsPanel";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  vi.useRealTimers();
});

const schedules = { rows: [{ pipelineId: "daily", cron: "0 6 * * *", timezone: "Europe/Paris", upstream: "" }, { pipelineId: "weekly", cron: "", timezone: "UTC", upstream: "" }] };

function shell(extra: Record<string, unknown> = {}) {
  return installFakeShell({
    get_ops_metrics: { total_runs: 4, success_rate: 0.5, avg_duration_ms: 1000, total_cost_usd: 600, active_anomalies: 1 },
    list_anomaly_alerts: [],
    list_unified_proposals: [],
    list_recent_pipeline_runs: [],
    list_run_targets: [],
    list_workspace_preferences: [{ name: "dataops_scheduler_v1", payload: JSON.stringify(schedules) }, { name: "ops_guardrails_v1", payload: JSON.stringify({ cost_cap_usd: 500 }) }],
    save_workspace_preference: null,
    tick_pipeline_scheduler: [],
    list_agent_runs: [],
    get_local_llm_productization_status: { engine: "none", localGemmaIncluded: false, notes: [] },
    list_monitor_specs: [],
    list_alert_events: [],
    ...extra,
  });
}

describe("Monitor", () => {
  it("reads recent runs once: the timeline shows them all and Runs the newest fifty", async () => {
    const runs = Array.from({ length: 120 }, (_, i) => ({ id: `run_${i}`, pipeline_id: "daily", status: "success" }));
    const { calls } = shell({ list_recent_pipeline_runs: runs });
    page = await mount(<MonitorScreen />);
    expect(page.host.querySelectorAll(".timeline li")).toHaveLength(120);
    await click(buttonNamed(page.host, "Runs"));
    const shown = [...page.host.querySelectorAll(".runs-table tbody tr")].map((r) => r.firstElementChild!.textContent);
    expect(shown).toEqual(runs.slice(0, 50).map((r) => r.id));
    expect(calls("list_recent_pipeline_runs")).toEqual([{ limit: 120 }]);
  });

  it("reads recent runs and health again when a run completes", async () => {
    const { calls, emit } = shell();
    page = await mount(<MonitorScreen />);
    await act(async () => emit(PIPELINE_RUN_COMPLETED_EVENT, {}));
    await settle();
    expect(calls("list_recent_pipeline_runs")).toHaveLength(2);
    expect(calls("get_ops_metrics")).toHaveLength(2);
  });

  it("keeps the newer health read shown when an older one answers after it", async () => {
    const metrics = heldAnswers();
    const alerts = heldAnswers();
    const { emit } = shell({ get_ops_metrics: metrics.answer, list_anomaly_alerts: alerts.answer });
    page = await mount(<MonitorScreen />);
    await act(async () => emit(PIPELINE_RUN_COMPLETED_EVENT, {}));
    await metrics.release(1, { total_runs: 9 });
    await alerts.release(0, [{ alert_id: "new", message: "newer alert" }]);
    // The older read asks for its alerts only now, after the newer one has landed.
    await metrics.release(0, { total_runs: 3 });
    await alerts.release(1, [{ alert_id: "old", message: "older alert" }]);
    await settle();
    const runsTile = [...page.host.querySelectorAll(".tile")].find((t) => t.textContent?.startsWith("Runs"));
    expect(runsTile?.textContent).toBe("Runs9");
    expect(page.host.textContent).toContain("newer alert");
    expect(page.host.textContent).not.toContain("older alert");
  });

  it("shows the logs of the run picked last when an earlier pick's logs answer after them", async () => {
    const logs = heldAnswers();
    shell({ list_recent_pipeline_runs: [{ id: "run_a", status: "success" }, { id: "run_b", status: "failed" }], list_pipeline_run_logs: logs.answer });
    page = await mount(<MonitorScreen />);
    const logButtons = [...page.host.querySelectorAll(".timeline li")].map((li) => buttonNamed(li, "Logs"));
    await click(logButtons[0]);
    await click(logButtons[1]);
    await logs.release(1, [{ message: "run_b failed at step load" }]);
    await logs.release(0, [{ message: "run_a finished" }]);
    await settle();
    expect(page.host.querySelector("pre.logs")?.textContent).toBe("run_b failed at step load");
  });

  it("ticks complete schedule rows at mount and every minute, and stops when closed", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { calls } = shell();
    page = await mount(<MonitorScreen />);
    await settle();
    expect(page.host.textContent).toContain("Workspace cost proxy exceeds the configured cap ($500)");
    await act(async () => void vi.advanceTimersByTime(TICK_MS));
    await settle();
    const sent = calls("tick_pipeline_scheduler");
    expect(sent.length).toBeGreaterThanOrEqual(1);
    expect(sent.map((a) => JSON.parse(String((a as { schedulesJson: string }).schedulesJson)))).toContainEqual([{ pipelineId: "daily", cron: "0 6 * * *" }]);
    const before = sent.length;
    page.unmount();
    page = null;
    await act(async () => void vi.advanceTimersByTime(3 * TICK_MS));
    expect(calls("tick_pipeline_scheduler")).toHaveLength(before);
  });

  it("refuses a limit that is not a number and keeps the last value", async () => {
    const { calls } = shell();
    page = await mount(<MonitorScreen />);
    await click(buttonNamed(page.host, "Setup"));
    const input = [...page.host.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Monthly cost limit (USD)"))!.querySelector("input")!;
    expect(input.value).toBe("500");
    await type(input, "abc");
    await act(async () => void input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(input.value).toBe("500");
    expect(page.host.textContent).toContain("Monthly cost limit (USD) must be a number. Kept 500.");
    expect(calls("save_workspace_preference").filter((a) => (a as { name: string }).name === "ops_guardrails_v1")).toEqual([]);
  });

  it("refuses a rule threshold that is not a number and keeps the rule's last value", async () => {
    shell();
    page = await mount(<MonitorScreen />);
    await click(buttonNamed(page.host, "Add rule"));
    const input = page.host.querySelector<HTMLInputElement>('input[aria-label="Threshold"]')!;
    expect(input.value).toBe("95");
    await type(input, "abc");
    await act(async () => void input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(page.host.textContent).toContain("Threshold must be a number.");
    expect(input.value).toBe("95");
    await click(buttonNamed(page.host, "Preview against metrics"));
    expect(page.host.textContent).toContain("New rule: 50.00 vs 95 — WOULD FIRE");
  });
});

async function type(input: HTMLInputElement, text: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
