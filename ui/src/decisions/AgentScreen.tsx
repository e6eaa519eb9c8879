import "./decisions.css";
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { schemaSignature } from "../dashboards/dashboardDoc";
import { schemaTextOf } from "../ask/schemaText";
import { asRows } from "../home/homeData";
import { Tabs } from "../common/Tabs";
import { useLoader, usePickedLoader } from "../common/useLoader";
import { decisionErrorText, isDecidable } from "./decisionRules";
import { DecisionsScreen } from "./DecisionsScreen";

export type AgentTab = "operator" | "documents" | "controls";
const TABS = [["operator", "Operator"], ["documents", "Documents"], ["controls", "Controls"]] as const;

const PLAYBOOKS: [string, string][] = [
  ["DQ incident", "Investigate the failing data quality checks, find the affected datasets and propose a quarantine and backfill."],
  ["Schema drift", "Detect the schema drift on recently changed tables and propose mapping updates."],
  ["Cost spike", "Find the runs behind the recent cost spike and propose limits that keep non-critical runs in budget."],
];

interface OperatorProposal {
  proposal_id?: number;
  proposalId?: number;
  title?: string;
  approval_status?: string;
  detail?: string;
}

const pid = (p: OperatorProposal) => Number(p.proposal_id ?? p.proposalId ?? 0);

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
      let signature = "";
      try {
        signature = schemaSignature(schemaTextOf(await invoke("get_schema_info")));
      } catch {
        signature = "";
      }
      const session = await invoke<{ session_id?: string; sessionId?: string }>("create_operator_plane_session", { intentText: intent.trim(), constraintsJson: constraints.trim() || "{}", schemaSignature: signature, requireApproval });
      const sessionId = session?.session_id ?? session?.sessionId ?? "";
      say(`Session ${sessionId} started.`);
      say("Building proposal queue...");
      const list = asRows(await invoke("refresh_operator_plane_proposals", { sessionId, includePhaseStubs: true })) as OperatorProposal[];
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
      const answer = await invoke<{ run_id?: string; runId?: string; status?: string } | null>("set_operator_plane_proposal_status_with_bridge", { proposalId: pid(p), approvalStatus });
      setProposals((list) => list.map((x) => (pid(x) === pid(p) ? { ...x, approval_status: approvalStatus } : x)));
      const run = answer?.run_id ?? answer?.runId;
      say(run ? `Audit linkage: proposal ${pid(p)} -> run ${run} (${answer?.status ?? approvalStatus})` : `Proposal ${pid(p)} ${approvalStatus}.`);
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
            <li key={pid(p)} className="card">
              <strong>{p.title ?? `Proposal ${pid(p)}`}</strong> <span className="muted small">{p.approval_status ?? "pending"}</span>
              {p.detail && <p className="small">{p.detail}</p>}
              <div className="row-actions">
                {isDecidable(p.approval_status) && (
                  <>
                    <button type="button" onClick={() => void decide(p, "approved")}>👍 Approve</button>
                    <button type="button" onClick={() => void decide(p, "rejected")}>👎 Reject</button>
                  </>
                )}
                <button type="button" onClick={() => setIntent(`Revise proposal "${p.title ?? pid(p)}" with this context: ${intent}`)}>✍️ Modify</button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

interface Artifact {
  artifact_id?: string;
  title?: string;
  mime_type?: string;
  created_at?: string;
}

const NO_ARTIFACTS: Artifact[] = [];

function Documents() {
  const [artifactId, setArtifactId] = useState("");
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [path, setPath] = useState("");
  const [query, setQuery] = useState("");
  const search = usePickedLoader((q: string) => invoke("retrieve_unstructured_corpus", { query: q, limit: 24 }).then(asRows));
  const hits = search.data;
  const { data: artifacts = NO_ARTIFACTS, error, setError, reload: load } = useLoader(() => invoke("list_unstructured_artifacts", { limit: 100 }).then((r) => asRows(r) as Artifact[]));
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
        <ul className="artifact-list small">{artifacts.map((a, i) => <li key={a.artifact_id ?? i}><strong>{a.title || a.artifact_id}</strong> <span className="muted">{a.mime_type} · {a.created_at}</span></li>)}</ul>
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
      {hits && (hits.length === 0 ? <p className="muted">No matches.</p> : <ol className="small">{hits.map((h, i) => <li key={i}>{String(h.text ?? h.chunk_text ?? h.title ?? JSON.stringify(h))}</li>)}</ol>)}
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
