import "./ask.css";
import { lazy, Suspense, useEffect, useState, type SetStateAction } from "react";
import { invoke, listenGenerateSqlChunks, safeInvoke } from "../bridge";
import { AskPaletteSelect, useAskChartLook } from "../appearance/AskChartPalette";
import { assistChart, assistWanted } from "../charts/chartAssist";
import { allowedGroups } from "../charts/chartCatalog";
import { askChartPick } from "../charts/chartPick";
import { chartOptions } from "../charts/chartRules";
import { RichText } from "../common/RichText";
import { useStore } from "../common/useStore";
import { EmptyState } from "../frame/EmptyState";
import { traceStore } from "../inspector/traceStore";
import { preferences } from "../prefs/appPreferences";
import { askQuestion } from "./askProcedure";
import { diagnosticsLines } from "./forecastDiagnostics";
import { LANE_LABELS, ROUTE_TARGETS } from "./askRouting";
import { askRunStore, isBusy, mergedTranscript } from "./askRun";
import { askStore, setTab, type AskTab } from "./askState";
import type { Invoke } from "./queryJob";
import { dashboardStore } from "../dashboards/dashboardStore";
import { resyncSession } from "../sources/activeConnection";
import { sameEngineCheck } from "../sources/sameEngine";
import { askPrefill } from "../dashboards/drill";

// A question left by a dashboard drill-down fills the box once.
function takePrefill(): string {
  const text = askPrefill.value ?? "";
  if (text) askPrefill.apply(() => null);
  return text;
}
import { readMountedSchema } from "./schemaText";
import { ReasoningTracePanel } from "./ReasoningTracePanel";
import { readText, STORAGE_KEYS } from "../prefs/storage";

// Charts load with their own chunk the first time an answer is drawn.
const ChartView = lazy(() => import("../charts/ChartView").then((m) => ({ default: m.ChartView })));

// SQL Lab and the notebook load with their own chunks when their tab is first opened.
const SqlLab = lazy(() => import("../sqllab/SqlLab").then((m) => ({ default: m.SqlLab })));
const Notebook = lazy(() => import("../sqllab/Notebook").then((m) => ({ default: m.Notebook })));

const TABS: [AskTab, string][] = [["ask", "Ask"], ["sql", "SQL Lab"], ["byoc", "BYOC"]];

// The Ask screen: the question box, the conversation, the run's progress, and the answer's SQL,
// chart and rows. Model and data text is shown as text.
export function AskScreen({ empty, onNavigate, openTab }: { empty: boolean; onNavigate?: (target: string) => void; openTab?: AskTab }) {
  const ask = useStore(askStore);
  useEffect(() => {
    if (openTab) askStore.apply((s) => setTab(s, openTab));
  }, [openTab]);
  const run = useStore(askRunStore);
  const prefs = useStore(preferences);
  const [draft, setDraft] = useState(() => takePrefill());
  // The "SQL reasoning trace" switch of the status bar's workspace actions.
  const showTrace = readText(STORAGE_KEYS.showSqlTrace) === "true";
  const chartType = useStore(askChartPick);
  const setChartType = (next: SetStateAction<string | null>) => askChartPick.apply((c) => (typeof next === "function" ? next(c) : next));
  const chartLook = useAskChartLook();
  const [dashboardReady, setDashboardReady] = useState<number | null>(null);
  const [added, setAdded] = useState<string | null>(null);

  const submit = async (question: string) => {
    if (!question.trim() || !askRunStore.begin(question)) return;
    setDraft("");
    setChartType(null);
    setDashboardReady(null);
    setAdded(null);
    const turnId = `ask_${Date.now()}`;
    traceStore.turn(turnId, question.slice(0, 500));
    const llm = await safeInvoke<{ provider?: string }>("get_llm_config");
    const frame = askStore.value;
    await askQuestion(question, {
      invoke: invoke as Invoke,
      sink: { ...askRunStore.sink((route) => {
        if (route === "dashboard") dashboardStore.reset();
        onNavigate?.(ROUTE_TARGETS[route]);
      }), dashboard: (widgets) => { dashboardStore.setWidgets(widgets); setDashboardReady(widgets.length); } },
      mode: prefs.analysisMode,
      onAskScreen: true,
      transcript: mergedTranscript(askRunStore.value.transcript, frame.conversation),
      mounted: frame.mounted,
      onStaleSession: () => resyncSession(invoke as Invoke),
      sameEngine: sameEngineCheck(),
      catalogTarget: frame.groundingTarget,
      lineageHint: frame.lineageHint,
      provider: llm?.provider ?? null,
      cancelRequested: () => askRunStore.value.cancelRequested,
      listenChunks: listenGenerateSqlChunks,
      trace: (entry) => traceStore.trace({ ...entry, turnId }),
    });
  };

  useEffect(() => {
    if (ask.pendingPrompt === null) return;
    const prompt = ask.pendingPrompt;
    askStore.apply((s) => ({ ...s, pendingPrompt: null }));
    void submit(prompt);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ask.pendingPrompt]);

  const busy = isBusy(run);
  const answer = run.answer;

  // The model's chart pick, when wanted; it applies only while the same answer is shown and the
  // user has not picked a chart.
  useEffect(() => {
    if (!answer || !assistWanted(prefs.smartChartAiAssist, prefs.analysisMode, answer.result)) return;
    let live = true;
    void (async () => {
      const schema = await readMountedSchema(askStore.value.mounted, invoke).catch(() => "{}");
      const id = await assistChart(answer.result, answer.chartType, schema, invoke as Invoke);
      if (live && askRunStore.value.answer === answer && id !== answer.chartType) setChartType((c) => c ?? id);
    })();
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [answer]);
  const options = answer ? chartOptions(answer.result) : null;
  const shown = chartType ?? answer?.chartType ?? "table";

  return (
    <div className="ask-screen" data-phase="query" data-run-phase={run.phase}>
      {empty && <EmptyState phase="query" />}
      <div className="tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button key={id} role="tab" aria-selected={ask.tab === id} className={`tab ${ask.tab === id ? "on" : ""}`} onClick={() => askStore.apply((s) => setTab(s, id))}>
            {label}
          </button>
        ))}
      </div>
      {ask.tab !== "ask" ? (
        <Suspense fallback={<p className="muted">Loading…</p>}>{ask.tab === "sql" ? <SqlLab /> : <Notebook />}</Suspense>
      ) : (
        <>
          <ol className="conversation" aria-label="Conversation">
            {mergedTranscript(run.transcript, ask.conversation).map((m, i) => (
              <li key={i} className={`message ${m.role}`}>
                <RichText text={m.text} />
                {m.trace && showTrace && <ReasoningTracePanel trace={m.trace} />}
              </li>
            ))}
          </ol>
          {run.preview && <pre className="sql-preview mono" aria-label="Live SQL preview">{run.preview}</pre>}
          <form className="ask-box" onSubmit={(e) => { e.preventDefault(); void submit(draft); }}>
            <label htmlFor="ask-input" className="sr-only">Question</label>
            <input id="ask-input" value={draft} onChange={(e) => setDraft(e.target.value)} placeholder="Ask a question about your data" />
            <button type="submit" disabled={!draft.trim()}>Ask</button>
            {busy && <button type="button" onClick={() => askRunStore.stop()}>Stop</button>}
          </form>
          <p className="ask-status muted" role="status">
            {[run.progress, run.lane ? LANE_LABELS[run.lane] : "", run.summary, run.notice ?? ""].filter(Boolean).join(" · ")}
          </p>
          {run.steps.length > 0 && (
            <ol className="plan-steps small" aria-label="Plan steps">
              {run.steps.map((step) => (
                <li key={step.label} data-status={step.status}>
                  {step.label} <span className="muted">· {step.status}{step.detail ? ` · ${step.detail}` : ""}</span>
                </li>
              ))}
            </ol>
          )}
          {run.error && (
            <div className="ask-error" role="alert">
              <p>{run.error.message}</p>
              {run.error.recover === "retry" ? (
                <button type="button" onClick={() => void submit(run.intent)}>Retry</button>
              ) : (
                <button type="button" onClick={() => onNavigate?.("connect")}>Open Sources</button>
              )}
            </div>
          )}
          {dashboardReady !== null && (
            <p className="ask-dashboard" role="status">
              Dashboard ready with {dashboardReady} widget(s).{" "}
              <button type="button" onClick={() => onNavigate?.("dashboards")}>Open Dashboards</button>
            </p>
          )}
          {answer && options && (
            <section className="ask-answer" aria-label="Answer">
              <pre className="sql-text mono" aria-label="Executed SQL">{answer.sql}</pre>
              {answer.citation && (
                <p className="citation muted small" title={answer.citation.evidenceId}>
                  Executed SQL{answer.citation.dataset ? ` · ${answer.citation.dataset}` : ""} · {new Date(answer.citation.at).toLocaleTimeString()}
                  {answer.timings && ` · Completed · ${(answer.timings.end_to_end_ms / 1000).toFixed(1)}s end-to-end`}
                </p>
              )}
              <div className="chart-bar">
                <label htmlFor="chart-type">Chart</label>
                <select id="chart-type" value={shown} onChange={(e) => setChartType(e.target.value)}>
                  {allowedGroups(options.allowed).map(([group, ids]) => (
                    <optgroup key={group} label={group}>
                      {ids.map((id) => <option key={id} value={id}>{id}</option>)}
                    </optgroup>
                  ))}
                </select>
                <AskPaletteSelect />
                {answer.chartReason && <span className="muted small">{answer.chartReason}</span>}
                <button
                  type="button"
                  onClick={() => {
                    const w = dashboardStore.addResult(answer.sql, shown, answer.result, lastQuestion(run.transcript, ask.conversation));
                    setAdded(w.title);
                  }}
                >
                  Add to dashboard
                </button>
                {added && <span className="muted small" role="status">Added “{added}” to the dashboard. <button type="button" className="link" onClick={() => onNavigate?.("dashboards")}>Open Dashboards</button></span>}
              </div>
              {answer.forecast && (
                <ul className="forecast-diagnostics plain-list muted small" aria-label="Forecast diagnostics">
                  {diagnosticsLines(answer.forecast).map((line) => <li key={line}>{line}</li>)}
                </ul>
              )}
              <Suspense fallback={<p className="muted">Loading chart…</p>}>
                <ChartView type={shown} result={answer.result} colors={chartLook.colors} dark={chartLook.dark} />
                {shown !== "table" && <details><summary>Rows ({answer.result.rows.length})</summary><ChartView type="table" result={answer.result} /></details>}
              </Suspense>
            </section>
          )}
        </>
      )}
    </div>
  );
}

// The question an answer belongs to titles the widget made from it.
function lastQuestion(run: Parameters<typeof mergedTranscript>[0], questions: Parameters<typeof mergedTranscript>[1]): string | undefined {
  const q = [...mergedTranscript(run, questions)].reverse().find((m) => m.role === "user")?.text;
  return q ? q.slice(0, 80) : undefined;
}
