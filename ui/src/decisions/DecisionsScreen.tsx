import "./decisions.css";
import { useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../bridge";
import { asList } from "../common/asList";
import { Tabs } from "../common/Tabs";
import { useLoader } from "../common/useLoader";
import { traceStore } from "../inspector/traceStore";
import { prettyJson } from "../common/prettyJson";
import { approvalInput, approvalOnlyRecorded, AGENTS, decisionErrorText, isDecidable, moveSelection, pendingCount, queueKey, rejectionInput, revisionInput, shownRevision, type AgentId, type Proposal, type Revision } from "./decisionRules";
import { AgentViews, Generators } from "./Generators";
import { PoliciesTab } from "./PoliciesTab";

type DecisionsTab = "queue" | "policies" | "memory" | "logs";
const TABS = [["queue", "Queue"], ["policies", "Policies"], ["memory", "Memory"], ["logs", "Logs"]] as const;
const REJECT_CATEGORIES = ["risk", "cost", "quality", "scope", "other"];
const NO_PROPOSALS: Proposal[] = [];

// Decisions: the unified approval queue. Only a person's click or key decides; proposal JSON is
// shown read-only as text.
export function DecisionsScreen({ onNavigate }: { onNavigate?: (target: string) => void }) {
  const [tab, setTab] = useState<DecisionsTab>("queue");
  const [agent, setAgent] = useState<AgentId>("director");
  const [index, setIndex] = useState(0);
  const [showDiff, setShowDiff] = useState(true);
  const [revisions, setRevisions] = useState<Revision[]>([]);
  const [category, setCategory] = useState("risk");
  const [reason, setReason] = useState("");
  const [log, setLog] = useState<string[]>([]);
  // Each read of the queue is counted: the selected proposal's revisions are read again with it.
  const [queueReads, setQueueReads] = useState(0);
  const { data, error, setError, reload: load } = useLoader(() =>
    invoke("list_unified_proposals", { filter: { limit: 200 } }).then((r) => {
      setQueueReads((n) => n + 1);
      return asList<Proposal>(r);
    }),
  );
  const proposals = data ?? NO_PROPOSALS;
  const selected = proposals[index] ?? null;

  // Read again with every read of the queue, so a revision made elsewhere (an agent, another
  // window) shows once the queue is read after it.
  useEffect(() => {
    if (!selected) return setRevisions([]);
    let live = true;
    invoke("list_unified_proposal_revisions", { proposalId: selected.proposalId }).then(
      (r) => live && setRevisions(asList<Revision>(r)),
      () => live && setRevisions([]),
    );
    return () => void (live = false);
  }, [selected?.proposalId, queueReads]);
  const shown = shownRevision(selected, revisions);

  const note = (line: string) => setLog((l) => [`${new Date().toLocaleTimeString()} ${line}`, ...l].slice(0, 100));

  // A refused approval or revise: the queue is read again first, since reading clears the error
  // line, and what the person was shown is then the latest.
  const refused = async (e: unknown, action: "approve" | "revise") => {
    await load();
    setError(decisionErrorText(errorText(e), action));
  };

  const decide = async (p: Proposal, input: Record<string, unknown>) => {
    try {
      await invoke("decide_unified_proposal", { input });
      if (input.status === "approved") {
        traceStore.trace({ level: "info", message: "Unified proposal approved", detail: `${p.proposalId} (${p.kind})` });
        if (p.kind === "dashboard_spec") traceStore.trace({ level: "info", message: "Outcome persisted: dashboard + layout_snapshots" });
      }
      note(`${input.status === "approved" ? "Approved" : "Rejected"} #${p.proposalId} ${p.title}`);
      setReason("");
      await load();
    } catch (e) {
      await refused(e, "approve");
    }
  };
  // What is approved is the revision on screen; with none shown yet there is nothing to approve.
  const approve = (p: Proposal, by: "ui" | "keyboard", seen: Revision | undefined) =>
    seen ? decide(p, approvalInput(p, by, seen)) : setError("This proposal's content has not been read yet; approve it once it shows.");
  const reject = (p: Proposal, by: "ui" | "keyboard") => decide(p, rejectionInput(p, by, category, reason));

  const revise = async (p: Proposal) => {
    // A revision repeats the texts on screen; with none shown it would empty the proposal.
    if (!shown) return setError("This proposal's content has not been read yet; revise it once it shows.");
    try {
      await invoke("revise_unified_proposal", { input: revisionInput(p, shown) });
      note(`Revised #${p.proposalId}`);
      await load();
    } catch (e) {
      await refused(e, "revise");
    }
  };

  // The keys read the latest state through a ref, so the listener is added once.
  const latest = useRef({ proposals, selected, shown, tab, agent, approve, reject });
  latest.current = { proposals, selected, shown, tab, agent, approve, reject };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { proposals: list, selected: p, tab: t, agent: a } = latest.current;
      if (t !== "queue" || a !== "director") return;
      const action = queueKey(e);
      if (!action) return;
      e.preventDefault();
      if (action === "next" || action === "previous") setIndex((i) => moveSelection(list.length, i, action));
      else if (action === "diff") setShowDiff((d) => !d);
      else if (p && isDecidable(p.status) && action === "approve") void latest.current.approve(p, "keyboard", latest.current.shown);
      else if (p && isDecidable(p.status) && action === "reject") void latest.current.reject(p, "keyboard");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const pending = pendingCount(proposals);

  return (
    <div className="decisions-screen form-area" data-phase="agent_controls">
      <header className="screen-head">
        <h2>Decisions</h2>
        {pending > 0 && <span className="chip">{pending} pending</span>}
      </header>
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="Decisions" />
      {error && <p className="error-text" role="alert">{error}</p>}
      {tab === "queue" && (
        <div className="decisions-body">
          <nav className="agent-list" aria-label="Review agents">
            {AGENTS.map((a) => (
              <button key={a.id} type="button" className={`agent ${agent === a.id ? "on" : ""}`} aria-pressed={agent === a.id} onClick={() => setAgent(a.id)}>
                <strong>{a.name}</strong> {a.active && <span className="chip small">active</span>}
                <span className="muted small">{a.blurb}</span>
              </button>
            ))}
          </nav>
          {agent === "director" ? (
            <section className="queue" aria-label="Director queue">
              <p className="muted small">Keys: j next · k previous · d diff · a approve · r reject</p>
              {proposals.length === 0 ? (
                <div className="empty">
                  <strong>Queue empty</strong>
                  <p className="muted small">Create wrangle / secure / template proposals below, or run an agent tool that produces a proposal.</p>
                </div>
              ) : (
                <div className="queue-split">
                  <ul className="proposal-list" aria-label="Proposals">
                    {proposals.map((p, i) => (
                      <li key={p.proposalId}>
                        <button type="button" className={i === index ? "on" : ""} aria-current={i === index ? "true" : undefined} onClick={() => setIndex(i)}>
                          <span className="proposal-title">{p.title}</span>
                          <span className={`status ${p.status}`}>{p.status}</span>
                          <span className="muted small">{p.kind} · <span className={p.riskTier === "high" ? "risk-high" : undefined}>{p.riskTier ?? ""}</span></span>
                        </button>
                      </li>
                    ))}
                  </ul>
                  {selected && (
                    <article className="proposal-detail" aria-label="Selected proposal">
                      <h3>{selected.title}</h3>
                      {shown && <p className="small muted">Revision {shown.revisionIndex}</p>}
                      {approvalOnlyRecorded(selected.kind) && <p className="small muted">Approving records the decision only: nothing is published or provisioned for this kind of proposal.</p>}
                      {selected.kind === "execute_compute" && <p className="small">Cost preview: <code>{selected.costPreviewJson}</code></p>}
                      <div className="row-actions">
                        {isDecidable(selected.status) && shown && <button type="button" className="primary" onClick={() => void approve(selected, "ui", shown)}>Approve</button>}
                        <button type="button" onClick={() => setShowDiff((d) => !d)}>{showDiff ? "Hide diff" : "Show diff"}</button>
                        {selected.kind === "mapping_spec" && <button type="button" onClick={() => onNavigate?.("model")}>Open mapping studio</button>}
                        {selected.kind === "dq_gate" && <button type="button" onClick={() => onNavigate?.("quality")}>Open quality gates</button>}
                        <button type="button" onClick={() => void revise(selected)}>Revise proposal</button>
                      </div>
                      {isDecidable(selected.status) && (
                        <div className="row">
                          <label>
                            <span>Reject category</span>
                            <select value={category} onChange={(e) => setCategory(e.target.value)}>
                              {REJECT_CATEGORIES.map((c) => <option key={c} value={c}>{c}</option>)}
                            </select>
                          </label>
                          <label className="grow">
                            <span>Reject reason</span>
                            <input value={reason} onChange={(e) => setReason(e.target.value)} />
                          </label>
                          <button type="button" className="danger" onClick={() => void reject(selected, "ui")}>Reject</button>
                        </div>
                      )}
                      {showDiff && (
                        <div className="proposal-json">
                          {(
                            [["Before", shown?.beforeJson], ["Proposed", shown?.proposedJson], ["After if approved", shown?.afterPreviewJson]] as const
                          ).map(([label, text]) => (
                            <figure key={label}>
                              <figcaption className="small">{label}</figcaption>
                              <pre className="mono small" aria-label={label}>{prettyJson(text) || "—"}</pre>
                            </figure>
                          ))}
                        </div>
                      )}
                    </article>
                  )}
                </div>
              )}
              <Generators onQueued={(line) => { note(line); void load(); }} />
            </section>
          ) : (
            <AgentViews agent={agent} onQueued={(line) => { note(line); void load(); }} />
          )}
        </div>
      )}
      {tab === "policies" && <PoliciesTab />}
      {tab === "memory" && (
        <section className="panel">
          <p className="muted">Mappings between datasets live in the catalog's mapping studio.</p>
          <button type="button" onClick={() => onNavigate?.("model")}>Open Mapping Studio</button>
        </section>
      )}
      {tab === "logs" && (
        <section aria-label="Decision log">
          {log.length === 0 ? <p className="muted">No decisions in this session yet.</p> : <ul className="mono small">{log.map((l, i) => <li key={i}>{l}</li>)}</ul>}
        </section>
      )}
    </div>
  );
}
