// Gate reports: recent pipeline runs on the left, the selected run's DQ evaluations on the right,
// failures first, then the rules its gate could not test.
import { useEffect, useState } from "react";
import { safeInvoke } from "../bridge";
import { asList } from "../common/asList";
import { CopyButton } from "../common/CopyButton";
import { prettyJson } from "../common/prettyJson";
import { refusedRules, type RefusedRule } from "./refusedRules";
import { RuleScopeNote } from "./RuleScopeNote";
import { outcomeTally, reportDetail, reportOutcome, ruleOf, tallyText, type ReportOutcome, type RunReport } from "./ruleStats";

export interface PipelineRun {
  id: string;
  pipeline_id?: string | null;
  created_at?: string | number;
}

const rank: Record<ReportOutcome, number> = { fail: 0, not_evaluated: 1, pass: 2 };
const shortTime = (t: string | number | undefined) => (t === undefined ? "" : new Date(t).toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }));

export function GateReports({ runs, reports, ruleNames, onBack }: { runs: PipelineRun[]; reports: Map<string, RunReport[]>; ruleNames: Map<string, string>; onBack: () => void }) {
  const [selected, setSelected] = useState<string | null>(runs[0]?.id ?? null);
  const [loaded, setLoaded] = useState(reports);
  const [logs, setLogs] = useState(new Map<string, unknown[]>());
  const [open, setOpen] = useState<number | null>(null);
  useEffect(() => {
    if (!selected || loaded.has(selected)) return;
    void safeInvoke<RunReport[]>("list_dq_run_reports", { runId: selected }).then((r) => setLoaded((m) => new Map(m).set(selected, Array.isArray(r) ? r : [])));
  }, [selected, loaded]);
  // The gate's lines come last in a run's log: read as many lines as the store lists.
  useEffect(() => {
    if (!selected || logs.has(selected)) return;
    void safeInvoke("list_pipeline_run_logs", { runId: selected, limit: 2000 }).then((l) => setLogs((m) => new Map(m).set(selected, asList(l))));
  }, [selected, logs]);
  const run = runs.find((r) => r.id === selected);
  const list = selected ? [...(loaded.get(selected) ?? [])].sort((a, b) => rank[reportOutcome(a)] - rank[reportOutcome(b)]) : [];
  const refused: RefusedRule[] = selected ? refusedRules(logs.get(selected) ?? [], loaded.get(selected) ?? []) : [];
  const tally = outcomeTally(list);
  return (
    <section className="gate-reports" aria-label="Gate reports">
      <div className="section-head"><h3>Gate reports</h3><button onClick={onBack}>Back to rules</button></div>
      <p className="muted small">Pick a recent pipeline run to inspect the DQ evaluations that fired.</p>
      <div className="catalog-split">
        <ul className="dataset-list" aria-label="Recent pipeline runs">
          {runs.length === 0 && <li className="muted small">No recent pipeline runs. Runs appear here after they complete.</li>}
          {runs.map((r) => {
            const rs = loaded.get(r.id);
            const t = rs && outcomeTally(rs);
            return (
              <li key={r.id}>
                <button aria-pressed={selected === r.id} onClick={() => setSelected(r.id)}>
                  <strong>{r.pipeline_id || "Pipeline"}</strong> <span className="mono small">{r.id.slice(0, 12)}</span> <span className="muted small">{shortTime(r.created_at)}</span>{" "}
                  <span className="small">{t ? `✗ ${t.fail} ✓ ${t.pass}${t.not_evaluated ? ` · ${t.not_evaluated} not evaluated` : ""}` : "—"}</span>
                </button>
              </li>
            );
          })}
        </ul>
        <div>
          {!run ? (
            <>
              <p><strong>Select a run from the left</strong></p>
              <p className="muted small">You'll see every expectation that fired for that run, grouped by failing first.</p>
            </>
          ) : (
            <>
              <p><strong>{run.pipeline_id || "Pipeline"} · {shortTime(run.created_at)}</strong> <span className="mono small">run {run.id}</span> · {tallyText(tally)}</p>
              {list.length === 0 ? (
                <>
                  <p><strong>No DQ results recorded for this run</strong></p>
                  <p className="muted small">Reports appear once a pipeline in this run's scope evaluates its rules. Attach a rule via its scope to see it here.</p>
                  <p><RuleScopeNote /></p>
                </>
              ) : (
                <ul className="plain-list">
                  {list.map((r, i) => {
                    const id = ruleOf(r);
                    const pretty = prettyJson(r.details_json);
                    return (
                      <li key={i} className={`report ${reportOutcome(r).replace("_", "-")}`}>
                        <button className="link" aria-expanded={open === i} onClick={() => setOpen(open === i ? null : i)}>{ruleNames.get(id) || id}</button>{" "}
                        <span className="small">{reportDetail(r)}</span> <span className="muted small">{shortTime(r.created_at)}</span>
                        {open === i && (
                          <>
                            <pre className="json-block mono small">{pretty}</pre>
                            <CopyButton text={pretty} label="Copy details JSON" />
                          </>
                        )}
                      </li>
                    );
                  })}
                </ul>
              )}
              {refused.length > 0 && (
                <section className="not-evaluated" aria-label="Not evaluated">
                  <h4>Not evaluated</h4>
                  <p className="muted small">These rules name a table or column this run's data lacks: they do not apply here, have no result and block nothing.</p>
                  <ul className="plain-list">
                    {refused.map((r) => (
                      <li key={r.ruleId} className="report refused">
                        <strong>{ruleNames.get(r.ruleId) || r.ruleId}</strong> <span className="mono small">{r.error}</span>
                      </li>
                    ))}
                  </ul>
                </section>
              )}
            </>
          )}
        </div>
      </div>
    </section>
  );
}
