import { useEffect, useRef, useState } from "react";
import { emitPageEvent, errorText, invoke } from "../bridge";
import { usePickedLoader } from "../common/useLoader";
import { asRows } from "../home/homeData";
import { DRILL_CONTEXT_KEY, readJson, readText, removeText, writeText } from "../prefs/storage";
import { readWorkspacePreferences, saveWorkspacePreference } from "../prefs/workspacePreference";
import {
  autoDeliveryDue, checkRule, costCenter, deliveryTargets, firingTexts, localTime, METRIC_KINDS, newRule, newScheduleRow, observeBars, overCapBanner, parseNumberInput, statusTone, tickSchedules, timelineSql,
  type AlertRule, type Limits, type MetricKind, type OpsMetrics, type ScheduleRow,
} from "./monitorRules";

export const TICK_MS = 60_000;
const sessionStore = { get: (k: string) => readText(k, "session"), set: (k: string, v: string) => writeText(k, v, "session") };

export interface TimelineRun {
  id?: string;
  run_id?: string;
  pipeline_id?: string;
  status?: string;
  created_at?: string | number;
  summary_json?: string | null;
}
const runId = (r: TimelineRun) => String(r.id ?? r.run_id ?? "");

function Bar({ label, value, warn }: { label: string; value: number; warn?: boolean }) {
  return (
    <div className="bar-cell">
      <div className="bar-track" role="meter" aria-label={label} aria-valuenow={Math.round(value)} aria-valuemin={0} aria-valuemax={100}>
        <div className={`bar-fill ${warn ? "warn" : ""}`} style={{ height: `${value}%` }} />
      </div>
      <span className="small">{label}</span>
    </div>
  );
}

// The DataOps panel under Status: cost, the run timeline, observe bars, the scheduler draft and
// its tick, alert rules and their delivery, agent replays and the local model's status.
export function DataOpsPanel({ metrics, limits, timeline, onRunsChanged }: { metrics: OpsMetrics | null; limits: Limits; timeline: TimelineRun[]; onRunsChanged: () => Promise<void> }) {
  const [selected, setSelected] = useState<TimelineRun | null>(null);
  const { data: logs, pick: showLogs } = usePickedLoader((id: string) =>
    invoke("list_pipeline_run_logs", { runId: id, limit: 200 }).then((l) => asRows(l).map((x) => String(x.message ?? x.line ?? JSON.stringify(x))), (e) => [errorText(e)]),
  );
  const [rows, setRows] = useState<ScheduleRow[]>([]);
  const [rules, setRules] = useState<AlertRule[]>([]);
  const [ruleErrors, setRuleErrors] = useState<Record<string, string>>({});
  const [extraUrls, setExtraUrls] = useState("");
  const [auto, setAuto] = useState(false);
  const [tokenCap, setTokenCap] = useState(50);
  const [message, setMessage] = useState<string | null>(null);
  const [preview, setPreview] = useState<string[] | null>(null);
  const [agentRuns, setAgentRuns] = useState<Record<string, unknown>[]>([]);
  const { data: replay, pick: showReplay } = usePickedLoader((id: string) => invoke("get_agent_run", { runId: id }).then((x) => JSON.stringify(x, null, 2), errorText));
  const [llm, setLlm] = useState<{ engine?: string; localGemmaIncluded?: boolean; notes?: string[] } | null>(null);
  const [drill, setDrill] = useState<string | null>(null);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  useEffect(() => {
    void readWorkspacePreferences().then((pick) => {
      const scheduler = pick<{ rows?: ScheduleRow[] }>("dataops_scheduler_v1");
      setRows(Array.isArray(scheduler?.rows) ? scheduler.rows : []);
      const alertRules = pick<{ rules?: AlertRule[] }>("dataops_alert_rules_v1");
      setRules(Array.isArray(alertRules?.rules) ? alertRules.rules : []);
      const delivery = pick<{ webhookUrlsText?: string; auto?: boolean }>("dataops_alert_delivery_v1");
      setExtraUrls(delivery?.webhookUrlsText ?? "");
      setAuto(!!delivery?.auto);
      const cap = pick<{ cap?: number }>("dataops_token_cap_million_v1")?.cap;
      if (typeof cap === "number") setTokenCap(cap);
    });
    invoke("list_agent_runs", { limit: 25 }).then((r) => setAgentRuns(asRows(r)), () => setAgentRuns([]));
    invoke<typeof llm>("get_local_llm_productization_status").then(setLlm, () => setLlm(null));
    const context = readJson<{ title?: string } | null>(DRILL_CONTEXT_KEY, null, "session");
    if (context?.title) {
      setDrill(`Drill context from dashboard “${context.title}”. Pick a pipeline run below, then open SQL.`);
      removeText(DRILL_CONTEXT_KEY, "session");
    }
  }, []);

  // The page ticks the scheduler: at mount and every minute while this panel is shown.
  useEffect(() => {
    const tick = async () => {
      const schedules = tickSchedules(rowsRef.current);
      if (!schedules.length) return;
      try {
        const started = await invoke<unknown[]>("tick_pipeline_scheduler", { schedulesJson: JSON.stringify(schedules) });
        if (Array.isArray(started) && started.length) await onRunsChanged();
      } catch (e) {
        console.warn("[DataOpsM5Surface] tick_pipeline_scheduler failed:", e);
      }
    };
    void tick();
    const timer = setInterval(() => void tick(), TICK_MS);
    return () => clearInterval(timer);
  }, []);

  const targets = deliveryTargets(extraUrls, rules);
  const firing = firingTexts(rules, metrics);

  // Automatic delivery, debounced per set of firing rules.
  useEffect(() => {
    if (!auto) return;
    const key = autoDeliveryDue(firing, targets, sessionStore, Date.now());
    if (!key) return;
    sessionStore.set(key, String(Date.now()));
    invoke("dispatch_dataops_alert_webhooks", { input: { urls: targets, title: "Zolan DataOps alert (auto)", body: firing.join("\n") } }).then(
      () => setMessage("Auto-delivery fired (debounced per signature for 10 minutes)."),
      () => undefined,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [auto, firing.join("|"), targets.join("|")]);

  const sendNow = async () => {
    if (!targets.length) return setMessage("Add at least one https:// webhook URL (extra lines or rule route).");
    if (!firing.length) return setMessage("Nothing to send (no firing rules).");
    try {
      const out = await invoke<{ sent?: number; errors?: string[] }>("dispatch_dataops_alert_webhooks", { input: { urls: targets, title: "Zolan DataOps alert", body: firing.join("\n") } });
      setMessage(`Sent ${out?.sent ?? 0} webhook(s).${out?.errors?.length ? ` Errors: ${out.errors.join("; ")}` : ""}`);
    } catch (e) {
      setMessage(errorText(e));
    }
  };

  const saveDelivery = (text: string, on: boolean) => {
    setExtraUrls(text);
    setAuto(on);
    void saveWorkspacePreference("dataops_alert_delivery_v1", { webhookUrlsText: text, auto: on }).catch(() => undefined);
  };

  // A rule threshold that is not a number is refused; the last good value stays.
  const editRule = (id: string, change: Partial<AlertRule>): boolean => {
    if (change.threshold !== undefined) {
      const parsed = parseNumberInput(change.threshold, "Threshold");
      setRuleErrors((e) => ({ ...e, [id]: "error" in parsed ? parsed.error : "" }));
      if ("error" in parsed) return false;
    }
    setRules((list) => list.map((r) => (r.id === id ? { ...r, ...change } : r)));
    return true;
  };

  const cost = metrics?.total_cost_usd ?? 0;
  const center = costCenter(cost, limits.cost_cap_usd);
  const bars = metrics ? observeBars(metrics, limits, timeline) : null;
  const sql = timelineSql(selected?.summary_json);

  return (
    <section className="dataops" aria-label="DataOps">
      {drill && <p className="notice">{drill}</p>}
      {message && <p className="notice" role="status">{message}</p>}
      <div className="dataops-grid">
        <section className="panel" aria-labelledby="cost-title">
          <h3 id="cost-title">Cost center</h3>
          {center.over && <p className="banner warn" role="alert">{overCapBanner(limits.cost_cap_usd)}</p>}
          <p>Cost utilization {center.utilization.toFixed(0)}% of ${limits.cost_cap_usd}</p>
          <p className="small">Forecast (+15%): ${center.forecast.toFixed(2)} · <strong>{center.over ? "Over cap" : "Within cap"}</strong></p>
          <label className="small">
            <span>Token ceiling (million tokens)</span>
            <input type="number" value={tokenCap} onChange={(e) => { const n = Number(e.target.value); if (Number.isFinite(n)) { setTokenCap(n); void saveWorkspacePreference("dataops_token_cap_million_v1", { cap: n }).catch(() => undefined); } }} />
          </label>
          <p className="muted small">A planning number for now; it binds to billing telemetry later.</p>
        </section>

        <section className="panel" aria-labelledby="observe-title">
          <h3 id="observe-title">Observe</h3>
          {bars ? (
            <>
              <div className="bars">
                <Bar label="Freshness" value={bars.freshness} />
                <Bar label="Drift" value={bars.drift} />
                <Bar label="Volume" value={bars.volume} warn={bars.volumeWarning} />
                <Bar label="Groundedness" value={bars.groundedness} />
              </div>
              <p className="muted small">{bars.window}</p>
              <p className="muted small">Groundedness follows active anomalies only.</p>
            </>
          ) : <p className="muted">Load metrics first.</p>}
        </section>

        <section className="panel wide" aria-labelledby="timeline-title">
          <h3 id="timeline-title">Runs (v2 timeline)</h3>
          {timeline.length === 0 ? <p className="muted">No runs yet.</p> : (
            <ul className="timeline small">
              {timeline.map((r) => (
                <li key={runId(r)} className={selected && runId(selected) === runId(r) ? "on" : undefined}>
                  <button type="button" className="link" onClick={() => setSelected(r)}>{runId(r)}</button>
                  <span>{r.pipeline_id}</span>
                  <span className={`tone-${statusTone(r.status)}`}>{r.status}</span>
                  <span className="muted">{localTime(r.created_at)}</span>
                  <button type="button" onClick={() => showLogs(runId(r))}>Logs</button>
                  {["running", "queued"].includes(r.status ?? "") && <button type="button" onClick={() => invoke("cancel_pipeline_run", { runId: runId(r) }).then(onRunsChanged, (e) => setMessage(errorText(e)))}>Cancel</button>}
                </li>
              ))}
            </ul>
          )}
          {selected && (
            <p className="small">
              {sql ? <><code>{sql.slice(0, 160)}</code> <button type="button" onClick={() => emitPageEvent("zolan:open-query", { sql, title: "Drill-through" })}>Open in Explore (SQL tab)</button></> : "No SQL recorded for this run."}
            </p>
          )}
          {logs && <pre className="mono small logs">{logs.join("\n") || "No logs."}</pre>}
        </section>

        <section className="panel wide" aria-labelledby="scheduler-title">
          <h3 id="scheduler-title">Scheduler (draft)</h3>
          {rows.map((r, i) => (
            <div key={i} className="row">
              {(["pipelineId", "cron", "timezone", "upstream"] as const).map((k) => (
                <input key={k} aria-label={`${k} ${i + 1}`} placeholder={k} value={r[k]} onChange={(e) => setRows((list) => list.map((x, j) => (j === i ? { ...x, [k]: e.target.value } : x)))} />
              ))}
            </div>
          ))}
          <div className="row-actions">
            <button type="button" onClick={() => setRows((list) => [...list, newScheduleRow()])}>Add row</button>
            <button type="button" onClick={() => void saveWorkspacePreference("dataops_scheduler_v1", { rows }).then(() => setMessage("Schedules saved."), (e) => setMessage(errorText(e)))}>Save schedules</button>
          </div>
        </section>

        <section className="panel wide" aria-labelledby="rules-title">
          <h3 id="rules-title">Alert rules</h3>
          {rules.map((r) => (
            <div key={r.id} className="row rule-row">
              <input aria-label="Rule name" value={r.name} onChange={(e) => editRule(r.id, { name: e.target.value })} />
              <select aria-label="Metric" value={r.metricKind} onChange={(e) => editRule(r.id, { metricKind: e.target.value as MetricKind })}>
                {METRIC_KINDS.map(([id, label]) => <option key={id} value={id}>{label}</option>)}
              </select>
              <ThresholdInput value={r.threshold} onCommit={(text) => editRule(r.id, { threshold: text })} />
              <input aria-label="Route" value={r.route} onChange={(e) => editRule(r.id, { route: e.target.value })} />
              <label className="check"><input type="checkbox" checked={r.enabled} onChange={(e) => editRule(r.id, { enabled: e.target.checked })} /> Enabled</label>
              {ruleErrors[r.id] && <span className="error-text small" role="alert">{ruleErrors[r.id]}</span>}
            </div>
          ))}
          <div className="row-actions">
            <button type="button" onClick={() => setRules((list) => [...list, newRule(Date.now())])}>Add rule</button>
            <button type="button" onClick={() => void saveWorkspacePreference("dataops_alert_rules_v1", { rules }).then(() => setMessage("Rules saved."), (e) => setMessage(errorText(e)))}>Save rules</button>
            <button type="button" onClick={() => setPreview(!metrics ? ["Load metrics first."] : rules.filter((r) => r.enabled).length === 0 ? ["No enabled rules."] : rules.filter((r) => r.enabled).map((r) => { const c = checkRule(r, metrics); return `${r.name}: ${c.value.toFixed(2)} vs ${c.threshold} — ${c.fires ? "WOULD FIRE" : "ok"}`; }))}>Preview against metrics</button>
          </div>
          {preview && <ul className="small">{preview.map((l, i) => <li key={i}>{l}</li>)}</ul>}
        </section>

        <section className="panel wide" aria-labelledby="delivery-title">
          <h3 id="delivery-title">Alert delivery</h3>
          <label><span>Extra webhook URLs (one per line, https only)</span><textarea rows={3} value={extraUrls} onChange={(e) => saveDelivery(e.target.value, auto)} /></label>
          <label className="check"><input type="checkbox" checked={auto} onChange={(e) => saveDelivery(extraUrls, e.target.checked)} /> Auto-send when enabled rules fire (10 min debounce per signature)</label>
          <button type="button" onClick={() => void sendNow()}>Send firing rules now</button>
        </section>

        <section className="panel" aria-labelledby="replay-title">
          <h3 id="replay-title">Replay (agent sessions)</h3>
          {agentRuns.length === 0 ? <p className="muted">No agent runs yet.</p> : (
            <ul className="small">
              {agentRuns.map((r, i) => {
                const id = String(r.run_id ?? r.id ?? i);
                return <li key={id}><button type="button" className="link" onClick={() => showReplay(id)}>{id}</button> <span className="muted">{String(r.status ?? "")}</span></li>;
              })}
            </ul>
          )}
          {replay && <pre className="mono small logs">{replay}</pre>}
        </section>

        <section className="panel" aria-labelledby="llm-title">
          <h3 id="llm-title">Local LLM / Gemma status</h3>
          {llm ? (
            <>
              <p className="small">Engine: {llm.engine ?? "unknown"} · {llm.localGemmaIncluded ? "local weights present" : "no local weights"}</p>
              <ul className="small muted">{(llm.notes ?? []).map((n, i) => <li key={i}>{n}</li>)}</ul>
            </>
          ) : <p className="muted small">Status unavailable.</p>}
        </section>
      </div>
    </section>
  );
}

// A threshold field that keeps what is typed and hands it over on leaving the field.
// A refused value goes back to the last good one.
function ThresholdInput({ value, onCommit }: { value: string; onCommit: (text: string) => boolean }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return <input aria-label="Threshold" value={text} onChange={(e) => setText(e.target.value)} onBlur={() => text !== value && !onCommit(text) && setText(value)} />;
}
