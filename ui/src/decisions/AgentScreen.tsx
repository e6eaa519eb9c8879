import "./decisions.css";
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { schemaSignature } from "../dashboards/dashboardDoc";
import { schemaTextOf } from "../ask/schemaText";
import { asList } from "../common/asList";
import { Tabs } from "../common/Tabs";
import { useLoader, usePickedLoader } from "../common/useLoader";
import { sameEngineCheck } from "../sources/sameEngine";
import { decisionErrorText, isDecidable } from "./decisionRules";
import { DecisionsScreen } from "./DecisionsScreen";

export type AgentTab = "operator" | "documents" | "controls";
const TABS = [["operator", "Operator"], ["documents", "Documents"], ["controls", "Controls"]] as const;

const PLAYBOOKS: [string, string][] = [
  ["DQ incident", "Investigate the failing data quality checks, find the affected datasets and propose a quarantine and backfill."],
  ["Schema drift", "Detect the schema drift on recently changed tables and propose mapping updates."],
  ["Cost spike", "Find the runs behind the recent cost spike and propose limits that keep non-critical runs in budget."],
];

// A proposal of refresh_operator_plane_proposals, by the record's own keys.
export interface OperatorProposal {
  id: number;
  sessionId: string;
  kind: string;
  title: string;
  payloadJson: string;
  evidenceJson: string;
  approvalStatus: string;
  createdAt?: string | null;
  updatedAt?: string | null;
}

// The answer of set_operator_plane_proposal_status_with_bridge.
export interface BridgeAnswer {
  proposalId: number;
  approvalStatus: string;
  runId: string | null;
  runStatus: string | null;
  auditLinked: boolean;
  auditMessage: string | null;
}

// The activity line of a decision: the linked run ("running" until the run says otherwise), else
// the bridge's own note, else the decision itself.
export function decisionLine(p: OperatorProposal, status: string, answer: BridgeAnswer | null): string {
  if (answer?.runId) return `Audit linkage: proposal ${p.id} -> run ${answer.runId} (${answer.runStatus ?? "running"})`;
  return answer?.auditMessage || `Proposal ${p.id} ${status}.`;
}

function Operator() {
  const [intent, setIntent] = useState("");
  const [constraints, setConstraints] = useState("");
  const [requireApproval, setRequireApproval] = useState(true);
  const [activity, setActivity] = useState<string[]>([]);
  const [proposals, setProposals] = useState<OperatorProposal[]>([]);
  const [busy, setBusy] = useState(false);
  const say = (line: string) => setActivity((a) => [...a, line]);

  const start = async () => {
    setBusy(true);
    try {
      // The session is stamped with the active engine's schema signature; one read under an engine
      // installed before it answered would stamp another engine's.
      const sameEngine = sameEngineCheck();
      let signature = "";
      try {
        signature = schemaSignature(schemaTextOf(await invoke("get_schema_info")));
      } catch {
        signature = "";
      }
      if (!sameEngine()) return say("Session not started: the active engine changed while its schema was read; start it again.");
      const session = await invoke<{ sessionId: string }>("create_operator_plane_session", { intentText: intent.trim(), constraintsJson: constraints.trim() || "{}", schemaSignature: signature, requireApproval });
      const sessionId = session.sessionId;
      say(`Session ${sessionId} started.`);
      say("Building proposal queue...");
      const list = asList<OperatorProposal>(await invoke("refresh_operator_plane_proposals", { sessionId, includePhaseStubs: true }));
      setProposals(list);
      say(`Building proposal queue... done (${list.length} proposals)`);
    } catch (e) {
      say(`Session failed: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const decide = async (p: OperatorProposal, approvalStatus: "approved" | "rejected") => {
    try {
      const answer = await invoke<BridgeAnswer | null>("set_operator_plane_proposal_status_with_bridge", { proposalId: p.id, approvalStatus });
      setProposals((list) => list.map((x) => (x.id === p.id ? { ...x, approvalStatus } : x)));
      say(decisionLine(p, approvalStatus, answer));
    } catch (e) {
      say(`Decision failed: ${decisionErrorText(errorText(e))}`);
    }
  };

  return (
    <section className="operator" aria-label="Agentic control plane operator">
      <h3>Agentic control plane operator</h3>
      <p className="muted small">Proposals are metadata-only. Customer compute runs in BYOC or pipelines after approval.</p>
      <div className="row-actions">{PLAYBOOKS.map(([name, text]) => <button key={name} type="button" onClick={() => setIntent(text)}>{name}</button>)}</div>
      <label><span>Intent</span><textarea rows={3} value={intent} onChange={(e) => setIntent(e.target.value)} /></label>
      <details>
        <summary>Advanced constraints (JSON)</summary>
        <textarea aria-label="Constraints JSON" className="mono" rows={3} value={constraints} onChange={(e) => setConstraints(e.target.value)} />
      </details>
      <label className="check"><input type="checkbox" checked={requireApproval} onChange={(e) => setRequireApproval(e.target.checked)} /> Require approval before any apply (recommended)</label>
      <button type="button" className="primary" disabled={busy || !intent.trim()} onClick={() => void start()}>Start autonomous session</button>
      {activity.length > 0 && <ol className="activity mono small" aria-label="Activity">{activity.map((l, i) => <li key={i}>{l}</li>)}</ol>}
      {proposals.length > 0 && (
        <ul className="operator-proposals">
          {proposals.map((p) => (
            <li key={p.id} className="card">
              <strong>{p.title || `Proposal ${p.id}`}</strong> <span className="muted small">{p.approvalStatus}</span>
              <div className="row-actions">
                {isDecidable(p.approvalStatus) && (
                  <>
                    <button type="button" onClick={() => void decide(p, "approved")}>👍 Approve</button>
                    <button type="button" onClick={() => void decide(p, "rejected")}>👎 Reject</button>
                  </>
                )}
                <button type="button" onClick={() => setIntent(`Revise proposal "${p.title || p.id}" with this context: ${intent}`)}>✍️ Modify</button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// A row of list_unstructured_artifacts, by the record's own keys.
export interface Artifact {
  artifactId: string;
  title: string;
  mimeType: string;
  sourceUri?: string | null;
  sha256?: string;
  byteLength?: number;
  createdAt: string;
  updatedAt?: string;
}

// A hit of retrieve_unstructured_corpus: one chunk of an artifact.
interface CorpusChunk {
  chunkId: string;
  artifactId: string;
  chunkIndex: number;
  text: string;
}

const NO_ARTIFACTS: Artifact[] = [];

function Documents() {
  const [artifactId, setArtifactId] = useState("");
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [path, setPath] = useState("");
  const [query, setQuery] = useState("");
  const search = usePickedLoader((q: string) => invoke("retrieve_unstructured_corpus", { query: q, limit: 24 }).then(asList<CorpusChunk>));
  const hits = search.data;
  const { data: artifacts = NO_ARTIFACTS, error, setError, reload: load } = useLoader(() => invoke("list_unstructured_artifacts", { limit: 100 }).then(asList<Artifact>));
  const act = async (work: () => Promise<unknown>) => {
    try {
      await work();
      await load();
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <section className="documents" aria-label="Documents">
      <h3>Document corpus</h3>
      {(error || search.error) && <p className="error-text" role="alert">{error || search.error}</p>}
      {artifacts.length === 0 ? <p className="muted">No documents yet.</p> : (
        <ul className="artifact-list small">{artifacts.map((a) => <li key={a.artifactId}><strong>{a.title || a.artifactId}</strong> <span className="muted">{a.mimeType} · {a.createdAt}</span></li>)}</ul>
      )}
      <div className="row">
        <label><span>Artifact id</span><input value={artifactId} onChange={(e) => setArtifactId(e.target.value)} /></label>
        <label className="grow"><span>Title</span><input value={title} onChange={(e) => setTitle(e.target.value)} /></label>
      </div>
      <label><span>Text</span><textarea rows={4} value={body} onChange={(e) => setBody(e.target.value)} /></label>
      <button type="button" disabled={!artifactId.trim() || !body.trim()} onClick={() => void act(() => invoke("unstructured_ingest_text", { input: { artifactId: artifactId.trim(), title: title.trim() || artifactId.trim(), mimeType: "text/plain", sourceUri: "corpus://manual", bodyText: body, maxChunkChars: 512 } }))}>Add text</button>
      <div className="row">
        <label className="grow"><span>File (absolute path)</span><input value={path} onChange={(e) => setPath(e.target.value)} /></label>
        <button type="button" disabled={!path.trim()} onClick={() => void act(() => invoke("ingest_file_as_artifact", { filePath: path.trim() }))}>Add file</button>
      </div>
      <div className="row">
        <label className="grow"><span>Search the corpus</span><input value={query} onChange={(e) => setQuery(e.target.value)} /></label>
        <button type="button" disabled={!query.trim()} onClick={() => search.pick(query.trim())}>Search</button>
      </div>
      {hits && (hits.length === 0 ? <p className="muted">No matches.</p> : <ol className="small">{hits.map((h) => <li key={h.chunkId}>{h.text}</li>)}</ol>)}
    </section>
  );
}

// The Agent phase: operator sessions, the document corpus, and Decisions as its Controls tab.
// The corpus phase ("unstructured") opens it on Documents.
export function AgentScreen({ onNavigate, initialTab = "operator" }: { onNavigate?: (target: string) => void; initialTab?: AgentTab }) {
  const [tab, setTab] = useState<AgentTab>(initialTab);
  return (
    <div className="agent-screen form-area" data-phase={initialTab === "documents" ? "unstructured" : "agent"}>
      <header className="screen-head"><h2>Agents</h2></header>
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="Agent workspace" />
      {tab === "operator" ? <Operator /> : tab === "documents" ? <Documents /> : <DecisionsScreen onNavigate={onNavigate} />}
    </div>
  );
}
