import "./monitor.css";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke, listenPipelineRunCompleted } from "../bridge";
import { asRows } from "../home/homeData";
import { readWorkspacePreference, saveWorkspacePreference } from "../prefs/workspacePreference";
import { DataOpsPanel, type TimelineRun } from "./DataOpsPanel";
import { MonitorsSection } from "./MonitorsSection";
import { useLoader } from "../common/useLoader";
import { RunTargetEditor } from "../publish/RunTargetEditor";
import type { RunTargetRow } from "../publish/runTargetForm";
import { DEFAULT_LIMITS, limitsFrom, limitsProposalInput, localTime, parseNumberInput, statusTone, type Limits, type OpsMetrics } from "./monitorRules";

const RUNS_SHOWN = 50;
const NO_RUNS: TimelineRun[] = [];
const NO_ALERTS: AnomalyAlert[] = [];
const NO_TARGETS: Record<string, unknown>[] = [];

type Section = "status" | "runs" | "setup";
const SECTIONS: [Section, string, string][] = [["status", "Status", "Health and active alerts"], ["runs", "Runs", "Recent pipeline run history"], ["setup", "Setup", "Monitors, limits, and runners"]];
const LIMIT_FIELDS: [keyof Limits, string][] = [["cost_cap_usd", "Monthly cost limit (USD)"], ["freshness_sla_minutes", "Freshness limit (minutes)"], ["anomaly_threshold_pct", "Alert threshold (%)"]];

interface AnomalyAlert {
  alert_id: string;
  run_id?: string;
  message: string;
  created_at?: string;
}

function LimitField({ label, value, onValue }: { label: string; value: number; onValue: (n: number) => void }) {
  const [text, setText] = useState(String(value));
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setText(String(value)), [value]);
  const commit = () => {
    const parsed = parseNumberInput(text, label);
    if ("error" in parsed) {
      setError(`${parsed.error} Kept ${value}.`);
      setText(String(value));
      return;
    }
    setError(null);
    if (parsed.value !== value) onValue(parsed.value);
  };
  return (
    <label>
      <span>{label}</span>
      <input value={text} aria-invalid={!!error} onChange={(e) => setText(e.target.value)} onBlur={commit} onKeyDown={(e) => e.key === "Enter" && commit()} />
      {error && <span className="error-text small" role="alert">{error}</span>}
    </label>
  );
}

// Monitor: health tiles and alerts, run history, monitors, limits and runners, and the DataOps
// panel whose scheduler tick runs only while the screen is open.
export function MonitorScreen() {
  const [section, setSection] = useState<Section>("status");
  const [limits, setLimits] = useState<Limits>(DEFAULT_LIMITS);
  const [limitsMessage, setLimitsMessage] = useState<string | null>(null);
  const [runner, setRunner] = useState<RunTargetRow | "new" | null>(null);
  const [runnerError, setRunnerError] = useState("");
  const runners = useLoader(() => invoke("list_run_targets", { limit: 50 }).then(asRows, () => []));
  const targets = runners.data ?? NO_TARGETS;
  const loaded = useRef(false);

  const health = useLoader(async () => {
    const metrics = await invoke<OpsMetrics>("get_ops_metrics");
    const alerts = asRows(await invoke("list_anomaly_alerts", { limit: 50 })) as unknown as AnomalyAlert[];
    return { metrics, alerts };
  });
  // A read of its own, so that it lands even when the health read fails: the button depends on it.
  const pending = useLoader(() =>
    invoke("list_unified_proposals", { filter: { kind: "ops_policy", limit: 20 } }).then(asRows, () => []).then((rows) => rows.some((p) => p.status === "pending")),
  );
  const { error, reload: reloadHealth } = health;
  const reloadPending = pending.reload;
  const loadHealth = useCallback(async () => void (await Promise.all([reloadHealth(), reloadPending()])), [reloadHealth, reloadPending]);
  const metrics = health.data?.metrics ?? null;
  const alerts = health.data?.alerts ?? NO_ALERTS;
  const pendingLimits = pending.data ?? false;
  // One read serves the DataOps timeline and, cut to its newest rows, the Runs table.
  const timeline = useLoader(() => invoke("list_recent_pipeline_runs", { limit: 120 }).then((r) => asRows(r) as TimelineRun[], () => []));
  const runs = useMemo(() => (timeline.data ?? []).slice(0, RUNS_SHOWN), [timeline.data]);
  const reloadTimeline = timeline.reload;

  useEffect(() => {
    void readWorkspacePreference<Partial<Limits>>("ops_guardrails_v1").then((p) => {
      setLimits(limitsFrom(p));
      loaded.current = true;
    });
    return listenPipelineRunCompleted(() => {
      void loadHealth();
      void reloadTimeline();
    });
  }, [loadHealth, reloadTimeline]);

  const changeLimit = (key: keyof Limits, value: number) => {
    const next = { ...limits, [key]: value };
    setLimits(next);
    if (loaded.current) void saveWorkspacePreference("ops_guardrails_v1", next).catch(() => undefined);
  };

  const sendForReview = async () => {
    try {
      await invoke("enqueue_unified_proposal", { input: limitsProposalInput(limits, Date.now()) });
      await invoke("upsert_workspace_memory_fact", { input: { scope: "ops_guardrails", key: "active", valueText: "proposal_queued", decidedBy: "monitor.ops_policy", evidenceJson: JSON.stringify(limits) } }).catch(() => undefined);
      setLimitsMessage("Sent to Decisions for review.");
      await loadHealth();
    } catch (e) {
      setLimitsMessage(`Could not send for review: ${errorText(e)}`);
    }
  };

  const successPct = (metrics?.success_rate ?? 0) * 100;
  return (
    <div className="monitor-screen form-area" data-phase="monitor">
      <nav className="monitor-sections" aria-label="Monitor sections">
        {SECTIONS.map(([id, label, blurb]) => (
          <button key={id} type="button" className={section === id ? "on" : ""} aria-current={section === id ? "page" : undefined} onClick={() => setSection(id)}>
            <strong>{label}{id === "status" && (metrics?.active_anomalies ?? 0) > 0 && <span className="warn-dot" aria-label="anomalies active" />}</strong>
            <span className="muted small">{blurb}</span>
          </button>
        ))}
      </nav>
      <div className="monitor-main">
        {error && <p className="error-text" role="alert">{error}</p>}
        {section === "status" && (
          <>
            <div className="tiles">
              <div className="tile"><span className="muted small">Runs</span><strong>{metrics?.total_runs ?? 0}</strong></div>
              <div className={`tile ${metrics && successPct < 80 ? "warn" : ""}`}><span className="muted small">Success</span><strong>{successPct.toFixed(0)}%</strong></div>
              <div className="tile"><span className="muted small">Time</span><strong>{((metrics?.avg_duration_ms ?? 0) / 1000).toFixed(2)}s</strong></div>
              <div className="tile"><span className="muted small">Cost</span><strong>${(metrics?.total_cost_usd ?? 0).toFixed(2)}</strong></div>
              <div className={`tile ${(metrics?.active_anomalies ?? 0) > 0 ? "warn" : ""}`}><span className="muted small">Issues</span><strong>{metrics?.active_anomalies ?? 0}</strong></div>
            </div>
            <section className="panel" aria-labelledby="alerts-title">
              <h3 id="alerts-title">Active alerts</h3>
              {alerts.length ? (
                <ul className="small">{alerts.map((a) => <li key={a.alert_id}>{a.message} <span className="muted">{a.run_id} · {localTime(a.created_at)}</span></li>)}</ul>
              ) : (metrics?.total_runs ?? 0) > 0 ? (
                <p><strong>No issues right now</strong> <span className="muted">Your runs are staying within the limits you set.</span></p>
              ) : <p className="muted">No runs yet.</p>}
            </section>
            <DataOpsPanel metrics={metrics} limits={limits} timeline={timeline.data ?? NO_RUNS} onRunsChanged={timeline.reload} />
          </>
        )}
        {section === "runs" && (
          <section className="panel" aria-labelledby="runs-title">
            <h3 id="runs-title">Runs</h3>
            {runs.length === 0 ? <p className="muted">No runs yet.</p> : (
              <table className="runs-table small">
                <thead><tr><th>Run</th><th>Pipeline</th><th>Status</th><th>When</th></tr></thead>
                <tbody>{runs.map((r) => <tr key={String(r.id ?? r.run_id)}><td>{r.id ?? r.run_id}</td><td>{r.pipeline_id}</td><td className={`tone-${statusTone(r.status)}`}>{r.status}</td><td>{localTime(r.created_at)}</td></tr>)}</tbody>
              </table>
            )}
          </section>
        )}
        {section === "setup" && (
          <>
            <MonitorsSection />
            <section className="panel" aria-labelledby="limits-title">
              <h3 id="limits-title">Limits</h3>
              <p className="muted small">Cost cap, freshness target, and anomaly alert threshold.</p>
              <div className="row">{LIMIT_FIELDS.map(([key, label]) => <LimitField key={key} label={label} value={limits[key]} onValue={(n) => changeLimit(key, n)} />)}</div>
              <button type="button" disabled={pendingLimits} onClick={() => void sendForReview()}>{pendingLimits ? "Waiting for review" : "Send for review"}</button>
              {limitsMessage && <p className="small" role="status">{limitsMessage}</p>}
            </section>
            <section className="panel" aria-labelledby="runners-title">
              <h3 id="runners-title">Runners</h3>
              <p className="muted small">Where pipelines execute (local engines, remote clusters).</p>
              {targets.length === 0 ? <p className="muted">No runners yet.</p> : (
                <ul className="small">
                  {targets.map((t, i) => (
                    <li key={String(t.run_target_id ?? i)}>
                      <strong>{String(t.name ?? t.run_target_id)}</strong> <span className="muted">{String(t.kind ?? "")}</span>{" "}
                      <button type="button" onClick={() => setRunner(t as unknown as RunTargetRow)}>Edit</button>
                    </li>
                  ))}
                </ul>
              )}
              {runnerError && <p className="error-text small" role="alert">{runnerError}</p>}
              <button type="button" onClick={() => (setRunnerError(""), setRunner("new"))}>Add target</button>
              {runner && (
                <RunTargetEditor
                  existing={runner === "new" ? null : runner}
                  onClose={() => setRunner(null)}
                  onSaved={() => {
                    setRunner(null);
                    void runners.reload();
                  }}
                  onError={setRunnerError}
                />
              )}
            </section>
          </>
        )}
      </div>
    </div>
  );
}
