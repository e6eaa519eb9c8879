// The rules board: rules with their statistics, filters, semantic search, the editor, gate
// reports and suggestions.
import { useEffect, useMemo, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { asList } from "../common/asList";
import { useLoader } from "../common/useLoader";
import { GateReports, type PipelineRun } from "./GateReports";
import { RuleEditor, type RuleIntent } from "./RuleEditor";
import { RuleScopeNote } from "./RuleScopeNote";
import { expectationSummary, parseRuleDocument } from "./ruleDocument";
import { matchesFilter, matchesText, ruleStats, severityBadge, statusText, type BoardFilter, type RuleRow, type RunReport } from "./ruleStats";
import { SuggestionsDialog } from "./SuggestionsDialog";
import { useSemanticSearch } from "./useSemanticSearch";

const FILTERS: [BoardFilter, string][] = [["all", "All"], ["passing", "Passing"], ["failing", "Failing"], ["stale", "Stale"]];
const ruleKey = (r: RuleRow & { rule_id?: string }) => r.rule_id ?? r.id;
const NO_RULES: RuleRow[] = [];
const NO_RUNS: PipelineRun[] = [];
const NO_REPORTS = new Map<string, RunReport[]>();

// The rules, the recent runs and the gate reports of the ten newest, read together.
async function readBoard() {
  const [r, p] = await Promise.all([safeInvoke("list_dq_rules", { limit: 200 }), safeInvoke("list_recent_pipeline_runs", { limit: 20 })]);
  const rules: RuleRow[] = asList<RuleRow & { rule_id?: string }>(r).map((x) => ({ ...x, id: ruleKey(x) }));
  // Runs are listed under `run_id`; the board keys them by `id`.
  const runs = asList<PipelineRun & { run_id?: string }>(p).map((x) => ({ ...x, id: x.id ?? x.run_id ?? "" }));
  const loaded = await Promise.all(runs.slice(0, 10).map(async (run) => [run.id, asList<RunReport>(await safeInvoke("list_dq_run_reports", { runId: run.id }))] as const));
  return { rules, runs, reports: new Map(loaded) };
}

export function RulesBoard({ pendingIntent, onIntentTaken, searchAvailable = null }: { pendingIntent?: string | null; onIntentTaken?: () => void; searchAvailable?: boolean | null }) {
  const board = useLoader(readBoard);
  const load = board.reload;
  const rules = board.data?.rules ?? NO_RULES;
  const runs = board.data?.runs ?? NO_RUNS;
  const reports = board.data?.reports ?? NO_REPORTS;
  const [filter, setFilter] = useState<BoardFilter>("all");
  const [text, setText] = useState("");
  const [view, setView] = useState<"board" | "editor" | "reports">("board");
  const [editing, setEditing] = useState<RuleRow | null>(null);
  const [intent, setIntent] = useState<RuleIntent | undefined>(undefined);
  const [editorKey, setEditorKey] = useState(0);
  const [suggestions, setSuggestions] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const search = useSemanticSearch<{ id?: string; rule_id?: string }>("semantic_search_rules", searchAvailable);

  // A question from the screen's ask bar goes to the drafting box: of the new rule being written,
  // else of a new rule (editing an existing rule has no drafting box).
  const drafting = view === "editor" && editing === null;
  useEffect(() => {
    if (!pendingIntent) return;
    if (!drafting) {
      setEditing(null);
      setEditorKey((k) => k + 1);
      setView("editor");
    }
    setIntent((i) => ({ text: pendingIntent, seq: (i?.seq ?? 0) + 1 }));
    onIntentTaken?.();
  }, [pendingIntent, onIntentTaken, drafting]);
  const openEditor = (rule: RuleRow | null) => {
    setEditing(rule);
    setIntent(undefined);
    setEditorKey((k) => k + 1);
    setView("editor");
  };

  const stats = useMemo(() => ruleStats([...reports.values()].flat()), [reports]);
  const counts = Object.fromEntries(FILTERS.map(([f]) => [f, rules.filter((r) => matchesFilter(stats.get(r.id), f)).length]));
  const shown = search.hits
    ? search.hits.map((h) => rules.find((r) => r.id === (h.rule_id ?? h.id))).filter((r): r is RuleRow => !!r)
    : rules.filter((r) => matchesFilter(stats.get(r.id), filter) && matchesText(r, text));

  const remove = async (rule: RuleRow) => {
    if (!window.confirm(`Delete rule "${rule.name ?? rule.id}"? This cannot be undone.`)) return;
    try {
      await invoke("delete_dq_rule", { ruleId: rule.id });
      void load();
    } catch (e) {
      setBanner(errorText(e));
    }
  };

  // Whichever editor is left, by Cancel or by a save, its refused save's banner goes with it, so
  // the board never reports a rule that was not kept (an editor the ask bar replaced included).
  const backToBoard = () => {
    setBanner(null);
    setView("board");
  };
  if (view === "editor")
    return <RuleEditor key={editorKey} rule={editing} intent={intent} onBanner={setBanner} onCancel={backToBoard} onSaved={() => { backToBoard(); void load(); }} />;
  if (view === "reports")
    return <GateReports runs={runs} reports={reports} ruleNames={new Map(rules.map((r) => [r.id, r.name ?? ""]))} onBack={() => setView("board")} />;

  return (
    <section className="rules-board" aria-label="Rules">
      <header className="section-head">
        <div>
          <p className="muted small">Quality</p>
          <h2>Rules &amp; gates</h2>
          <p className="muted small">Author expectations, track pass/fail history, and drill into failures. Rules attach to pipelines by scope.</p>
          <RuleScopeNote />
        </div>
      </header>
      {banner && <p className="error-text" role="alert">{banner}</p>}
      <div className="section-head">
        <div className="segmented" role="group" aria-label="Rule filter">
          {FILTERS.map(([f, label]) => <button key={f} className={filter === f ? "on" : ""} aria-pressed={filter === f} onClick={() => setFilter(f)}>{label} {counts[f]}</button>)}
        </div>
        <input aria-label="Filter rules" placeholder="Filter by name, id or JSON" value={text} onChange={(e) => setText(e.target.value)} />
        {search.available && <input aria-label="Semantic search" placeholder="Semantic search…" value={search.text} onChange={(e) => search.type(e.target.value)} />}
        <button onClick={() => void load()}>Refresh</button>
        <button onClick={() => setView("reports")}>Gate reports</button>
        <button onClick={() => setSuggestions(true)}>Suggestions</button>
        <button className="primary" onClick={() => openEditor(null)}>Draft a rule</button>
      </div>
      {search.error && <p className="error-text small">{search.error}</p>}
      {rules.length === 0 ? (
        <div className="empty-state">
          <h3>No rules yet</h3>
          <p className="small">Describe a constraint in plain English — Zolan drafts the rule, previews the expectation list, and saves it scoped to your pipelines.</p>
          <button className="primary" onClick={() => openEditor(null)}>Draft your first rule</button>
        </div>
      ) : shown.length === 0 ? (
        <div className="empty-state"><h3>No rules match your filter</h3><p className="small">Switch to "All" or clear the search.</p></div>
      ) : (
        <ul className="rule-cards">
          {shown.map((r) => {
            const s = stats.get(r.id);
            const doc = parseRuleDocument(r.rule_json ?? r.ruleJson);
            const sev = severityBadge(r.severity);
            const status = statusText(s);
            return (
              <li key={r.id} className="rule-card">
                <div className="section-head">
                  <button className="link" onClick={() => openEditor(r)}><strong>{r.name || r.id}</strong></button>
                  <span className={`rule-badge sev-${sev.tone}`}>{sev.text}</span>
                  <span className={`rule-badge status-${status.tone}`}>{status.text}</span>
                </div>
                <p className="mono small muted">{r.id} · scope: {doc?.scope ?? "global"}</p>
                <p className="small">{expectationSummary(doc).join(" · ")}</p>
                <div className="history" aria-label="Recent outcomes">
                  {s?.history.length ? s.history.map((ok, i) => <span key={i} className={ok ? "ok" : "bad"} title={ok ? "pass" : "fail"} />) : <span className="muted small">No runs yet</span>}
                </div>
                <div className="section-head">
                  <span className="muted small">{r.updated_at ? `Updated ${new Date(r.updated_at).toLocaleDateString(undefined, { month: "short", day: "numeric" })}` : ""}</span>
                  <button className="danger" onClick={() => void remove(r)}>Delete rule</button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {suggestions && <SuggestionsDialog onClose={() => setSuggestions(false)} onAccepted={() => void load()} />}
    </section>
  );
}
