// The Runs tab: run history, the selected run's logs and quality reports, its controls and, for
// a failed run, why it failed.
import { errorText, invoke } from "../bridge";
import { notifications } from "../notify/notificationQueue";
import { explainFailure, isFailedRun, type LogRow, type RunRow } from "./workspaceRules";
import { outcomeLabel, reportOutcome } from "../quality/ruleStats";

export interface DqReport {
  id?: string | number;
  rule_id?: string;
  passed?: number | boolean;
  details_json?: string;
}

interface Props {
  runs: RunRow[];
  selected: string | null;
  logs: LogRow[];
  reports: DqReport[];
  onSelect: (id: string) => void;
  onRefresh: () => void;
}

function FailureExplanation({ run, logs }: { run: RunRow; logs: LogRow[] }) {
  const why = explainFailure(run, logs);
  return (
    <section className="failure card" aria-label="Why this run failed">
      <h4>Why this run failed</h4>
      <p className="error-text">{why.summary}</p>
      {why.ranFor && <p className="small muted">{why.ranFor}</p>}
      <pre className="mono small">{why.context.map((l) => `${l === why.culprit ? "▶" : " "} [${l.level ?? ""}] ${l.message ?? ""}`).join("\n")}</pre>
    </section>
  );
}

export function RunsTab({ runs, selected, logs, reports, onSelect, onRefresh }: Props) {
  const run = runs.find((r) => r.run_id === selected) ?? null;
  const poll = async () => {
    if (!run) return;
    try {
      const r = await invoke<{ status?: string }>("poll_pipeline_run", { runId: run.run_id });
      notifications.notify(`Polled ${run.run_id} → ${r?.status ?? "?"}`);
      onRefresh();
    } catch (e) {
      notifications.notify(errorText(e), "error");
    }
  };
  const cancel = async () => {
    if (!run) return;
    try {
      const done = await invoke<boolean>("cancel_pipeline_run", { runId: run.run_id });
      notifications.notify(done ? "Run marked cancelled" : "Run already terminal (no-op)");
      onRefresh();
    } catch (e) {
      notifications.notify(errorText(e), "error");
    }
  };
  return (
    <div className="runs-tab form-area">
      <div className="row-actions">
        <button type="button" onClick={onRefresh}>Refresh</button>
        <button type="button" disabled={!run} onClick={poll}>Poll</button>
        <button type="button" disabled={!run} onClick={cancel}>Cancel</button>
      </div>
      <div className="runs-split">
        <ul className="run-list" aria-label="Runs">
          {runs.length === 0 && <li className="muted small">No runs yet.</li>}
          {runs.map((r) => (
            <li key={r.run_id}>
              <button type="button" className={`run-row${r.run_id === selected ? " selected" : ""}`} aria-pressed={r.run_id === selected} onClick={() => onSelect(r.run_id)}>
                <span className="mono">{r.run_id}</span> <span className={`chip status-${r.status}`}>{r.status}</span> <span className="small muted">{r.mode}</span>
              </button>
            </li>
          ))}
        </ul>
        <div className="run-detail">
          {run && isFailedRun(run.status) && <FailureExplanation run={run} logs={logs} />}
          {run && (
            <>
              <h4>Logs</h4>
              <pre className="run-logs mono small" tabIndex={0} aria-label="Run logs">{logs.map((l) => `[${l.level ?? ""}] ${l.message ?? ""}`).join("\n") || "(no logs)"}</pre>
              {reports.length > 0 && (
                <>
                  <h4>Quality reports</h4>
                  <ul className="small">{reports.map((r, i) => <li key={r.id ?? i}>{r.rule_id}: {outcomeLabel[reportOutcome(r)]}</li>)}</ul>
                </>
              )}
              {run.summary_json && <pre className="mono small">{run.summary_json}</pre>}
            </>
          )}
        </div>
      </div>
    </div>
  );
}
