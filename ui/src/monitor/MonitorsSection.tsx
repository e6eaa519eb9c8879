import { useCallback, useState } from "react";
import { errorText, invoke } from "../bridge";
import { useLoader } from "../common/useLoader";
import { asRows } from "../home/homeData";
import { CONDITIONS, localTime, monitorRunToast, monitorToSave, NEW_MONITOR, type MonitorForm } from "./monitorRules";

interface MonitorSpec {
  monitor_id: string;
  name: string;
  query_sql: string;
  condition: string;
  threshold: number;
  last_fired_at?: string | null;
  enabled: number;
}

interface AlertEvent {
  alert_id: string;
  message?: string | null;
  fired_at?: string;
  value?: number | null;
}

type Tone = "success" | "warning" | "error";
const NO_MONITORS: MonitorSpec[] = [];
const NO_ALERTS: AlertEvent[] = [];
const conditionLabel = (c: string) => CONDITIONS.find(([id]) => id === c)?.[1] ?? c;

// "Anomaly monitors": SQL threshold monitors, their alert feed, and the form for a new one.
export function MonitorsSection() {
  const [form, setForm] = useState<MonitorForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [running, setRunning] = useState(false);
  const [showAlerts, setShowAlerts] = useState(false);
  const [toast, setToast] = useState<{ tone: Tone; text: string } | null>(null);

  // A failed read keeps the last list shown and says so.
  const failedRead = (what: string) => (e: unknown): never => {
    setToast({ tone: "error", text: `Failed to load ${what}: ${errorText(e)}` });
    throw e;
  };
  const monitorList = useLoader(() => invoke("list_monitor_specs", { datasetId: null }).then((r) => asRows(r) as unknown as MonitorSpec[], failedRead("monitors")));
  const alertList = useLoader(() => invoke("list_alert_events", { monitorId: null, limit: 50, includeAcknowledged: false }).then((r) => asRows(r) as unknown as AlertEvent[], failedRead("alerts")));
  const monitors = monitorList.data ?? NO_MONITORS;
  const alerts = alertList.data ?? NO_ALERTS;
  const { reload: reloadMonitors } = monitorList;
  const { reload: reloadAlerts } = alertList;
  const load = useCallback(async () => void (await Promise.all([reloadMonitors(), reloadAlerts()])), [reloadMonitors, reloadAlerts]);

  const act = async (work: () => Promise<unknown>, done: string | null, failed: string) => {
    try {
      await work();
      if (done) setToast({ tone: "success", text: done });
      await load();
    } catch (e) {
      setToast({ tone: "error", text: `${failed}: ${errorText(e)}` });
    }
  };

  const save = async () => {
    if (!form) return;
    const out = monitorToSave(form, Date.now());
    if ("warning" in out) return setToast({ tone: "warning", text: out.warning });
    setSaving(true);
    await act(() => invoke("upsert_monitor_spec", out.args), "Monitor saved", "Failed to save monitor");
    setSaving(false);
    setForm(null);
  };

  const runAll = async () => {
    setRunning(true);
    try {
      const fired = asRows(await invoke("run_monitors"));
      await load();
      setToast(monitorRunToast(fired));
      if (fired.length > 0) setShowAlerts(true);
    } catch (e) {
      setToast({ tone: "error", text: `Monitor run failed: ${errorText(e)}` });
    } finally {
      setRunning(false);
    }
  };

  return (
    <section className="panel monitors" aria-labelledby="monitors-title">
      <div className="screen-head">
        <h3 id="monitors-title">Anomaly monitors</h3>
        {alerts.length > 0 && <span className="chip">Alerts {alerts.length}</span>}
        <span className="chip">Monitors {monitors.length}</span>
      </div>
      <p className="muted small">Define SQL-based threshold monitors that fire when your data drifts outside expected bounds.</p>
      {toast && <p className={`toast ${toast.tone}`} role="status">{toast.text}</p>}
      <div className="row-actions">
        <button type="button" className="primary" onClick={() => setForm(NEW_MONITOR)}>Add monitor</button>
        <button type="button" disabled={running || monitors.length === 0} onClick={() => void runAll()}>{running ? "Running…" : "Run all monitors"}</button>
        {alerts.length > 0 && <button type="button" onClick={() => setShowAlerts((s) => !s)}>{`View ${alerts.length} alert${alerts.length === 1 ? "" : "s"}`}</button>}
      </div>
      {form && (
        <div className="monitor-form" role="group" aria-label="New monitor">
          <h4>New monitor</h4>
          <label><span>Monitor name</span><input value={form.name} placeholder="e.g. Daily active users drop > 15%" onChange={(e) => setForm({ ...form, name: e.target.value })} /></label>
          <label><span>SQL query (must return a single scalar value)</span><textarea className="mono" rows={3} value={form.sql} onChange={(e) => setForm({ ...form, sql: e.target.value })} /></label>
          <div className="row">
            <label>
              <span>Condition</span>
              <select value={form.condition} onChange={(e) => setForm({ ...form, condition: e.target.value })}>{CONDITIONS.map(([id, label]) => <option key={id} value={id}>{label}</option>)}</select>
            </label>
            <label><span>Threshold</span><input value={form.threshold} onChange={(e) => setForm({ ...form, threshold: e.target.value })} /></label>
            <label><span>Window (hours)</span><input value={form.windowHours} onChange={(e) => setForm({ ...form, windowHours: e.target.value })} /></label>
          </div>
          <p className="muted small">The monitor will fire when the query result {conditionLabel(form.condition)} the threshold value.</p>
          <div className="row-actions">
            <button type="button" className="primary" disabled={saving} onClick={() => void save()}>{saving ? "Saving…" : "Save monitor"}</button>
            <button type="button" className="ghost" onClick={() => setForm(null)}>Cancel</button>
          </div>
        </div>
      )}
      {monitors.length === 0 ? <p className="muted">No monitors yet. Add a monitor to watch for anomalies in your data.</p> : (
        <table className="monitor-table small">
          <thead><tr><th>Monitor</th><th>Condition</th><th>Threshold</th><th>Last fired</th><th>Enabled</th><th><span className="sr-only">Actions</span></th></tr></thead>
          <tbody>
            {monitors.map((m) => (
              <tr key={m.monitor_id}>
                <td><strong>{m.name}</strong><div className="mono muted">{m.query_sql}</div></td>
                <td>{m.condition} {m.threshold}</td>
                <td>{m.threshold}</td>
                <td>{m.last_fired_at ? localTime(m.last_fired_at) : "Never"}</td>
                <td><input type="checkbox" role="switch" aria-label={`Enabled ${m.name}`} checked={!!m.enabled} onChange={(e) => void act(() => invoke("toggle_monitor", { monitorId: m.monitor_id, enabled: e.target.checked }), null, "Toggle failed")} /></td>
                <td><button type="button" className="ghost" aria-label={`Delete monitor ${m.name}`} onClick={() => void act(() => invoke("delete_monitor_spec", { monitorId: m.monitor_id }), "Monitor deleted", "Delete failed")}>Delete monitor</button></td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {showAlerts && (
        <div className="alert-feed" role="region" aria-label="Active alerts">
          <h4>Active alerts</h4>
          {alerts.length === 0 ? <p className="muted">No unacknowledged alerts.</p> : (
            <ul className="small">
              {alerts.map((a) => (
                <li key={a.alert_id}>
                  {a.message || a.alert_id} <span className="muted">{localTime(a.fired_at)}{a.value != null ? ` · value: ${a.value}` : ""}</span>{" "}
                  <button type="button" onClick={() => void act(() => invoke("acknowledge_alert", { alertId: a.alert_id }), null, "Acknowledge failed")}>Acknowledge</button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
