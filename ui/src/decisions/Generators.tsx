import { cleanUpFromPatch, DraftBox, recordOutcome, type Draft } from "../pipelines/DraftBox";
import { useEffect, useState } from "react";
import { errorText, invoke } from "../bridge";
import { asList } from "../common/asList";
import { cleanUpProposal, maskingProposal, MASKING_METHODS, profileProposal, selfHealingProposal, sqlGoalProposal, templateProposal, WRANGLE_ACTIONS, type AgentId, type WrangleAction } from "./decisionRules";

type Input = ReturnType<typeof templateProposal>;

function useDatasets(): string[] {
  const [ids, setIds] = useState<string[]>([]);
  useEffect(() => {
    invoke("list_catalog_datasets", { limit: 100, layer: null }).then(
      (rows) => setIds(asList<{ datasetId: string }>(rows).map((r) => r.datasetId).filter(Boolean)),
      () => setIds([]),
    );
  }, []);
  return ids;
}

async function enqueue(input: Input, onQueued: (line: string) => void, setMessage: (m: string) => void) {
  try {
    await invoke("enqueue_unified_proposal", { input });
    setMessage(`Queued: ${input.title}`);
    onQueued(`Queued ${input.kind}: ${input.title}`);
  } catch (e) {
    setMessage(`Could not queue: ${errorText(e)}`);
  }
}

function DatasetPick({ value, onChange, datasets, id }: { value: string; onChange: (v: string) => void; datasets: string[]; id: string }) {
  return (
    <label>
      <span>Dataset</span>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">Pick a dataset</option>
        {datasets.map((d) => <option key={d} value={d}>{d}</option>)}
      </select>
    </label>
  );
}

function MaskingCard({ datasets, onQueued, title = "PII masking" }: { datasets: string[]; onQueued: (line: string) => void; title?: string }) {
  const [dataset, setDataset] = useState("");
  const [column, setColumn] = useState("");
  const [method, setMethod] = useState("hash_sha256");
  const [message, setMessage] = useState("");
  return (
    <div className="card generator">
      <h4>{title}</h4>
      <DatasetPick id={`mask-ds-${title}`} value={dataset} onChange={setDataset} datasets={datasets} />
      <label><span>Column</span><input value={column} onChange={(e) => setColumn(e.target.value)} /></label>
      <label>
        <span>Method</span>
        <select value={method} onChange={(e) => setMethod(e.target.value)}>{MASKING_METHODS.map(([id, label]) => <option key={id} value={id}>{label}</option>)}</select>
      </label>
      <button type="button" disabled={!dataset || !column.trim()} onClick={() => void enqueue(maskingProposal(dataset, column.trim(), method, Date.now()), onQueued, setMessage)}>Propose PII masking</button>
      {message && <p className="small" role="status">{message}</p>}
    </div>
  );
}

// "Create proposals": the guided generators, each putting one proposal on the queue.
export function Generators({ onQueued }: { onQueued: (line: string) => void }) {
  const datasets = useDatasets();
  const [dataset, setDataset] = useState("");
  const [action, setAction] = useState<WrangleAction>("cast");
  const [column, setColumn] = useState("");
  const [value, setValue] = useState("");
  const [goal, setGoal] = useState("");
  const [message, setMessage] = useState("");
  const [drafted, setDrafted] = useState<{ draft: Draft; form: ReturnType<typeof cleanUpFromPatch> & object } | null>(null);
  return (
    <section className="generators" aria-label="Create proposals">
      <h3>Create proposals</h3>
      <p className="muted small">Cost previews here are fixed estimates, not measurements.</p>
      {message && <p className="small" role="status">{message}</p>}
      <div className="generator-grid">
        <div className="card generator">
          <h4>Clean up data</h4>
          <DatasetPick id="wrangle-ds" value={dataset} onChange={setDataset} datasets={datasets} />
          <DraftBox
            kind="wrangle"
            placeholder="e.g. Fill nulls in country with 'unknown' / Cast posted_at to TIMESTAMP"
            examples={["Fill nulls in country with 'unknown'", "Cast posted_at to TIMESTAMP", "Drop legacy_flag"]}
            disabled={!dataset}
            context={{ dataset_id: dataset, columns: [] }}
            onDraft={(d) => {
              const form = cleanUpFromPatch(d.json);
              if (!form) return setMessage("The draft has no clean-up action this card can hold.");
              setAction(form.action);
              setColumn(form.column);
              setValue(form.value);
              setDrafted({ draft: d, form });
            }}
          />
          <label>
            <span>Action</span>
            <select value={action} onChange={(e) => setAction(e.target.value as WrangleAction)}>{WRANGLE_ACTIONS.map(([id, label]) => <option key={id} value={id}>{label}</option>)}</select>
          </label>
          <label><span>Column</span><input value={column} onChange={(e) => setColumn(e.target.value)} /></label>
          {action !== "drop" && <label><span>{action === "cast" ? "Type" : action === "rename" ? "New name" : "Fill value"}</span><input value={value} onChange={(e) => setValue(e.target.value)} /></label>}
          <button type="button" disabled={!dataset || !column.trim()} onClick={() => {
            // A drafted clean-up proposed as drafted counts as accepted, else as edited.
            if (drafted) {
              const same = drafted.form.action === action && drafted.form.column === column && drafted.form.value === value;
              recordOutcome(drafted.draft, same ? drafted.draft.json : "");
              setDrafted(null);
            }
            void enqueue(cleanUpProposal(dataset, action, column.trim(), value, Date.now()), onQueued, setMessage);
          }}>Propose clean-up</button>
        </div>
        <MaskingCard datasets={datasets} onQueued={onQueued} />
        <div className="card generator">
          <h4>Pipeline template</h4>
          <label><span>Goal</span><input value={goal} onChange={(e) => setGoal(e.target.value)} /></label>
          <button type="button" disabled={!goal.trim()} onClick={() => void enqueue(templateProposal(goal.trim(), Date.now()), onQueued, setMessage)}>Propose template</button>
        </div>
        <div className="card generator">
          <h4>Self-healing</h4>
          <p className="muted small">Retry, quarantine and backfill a run that failed on a schema mismatch.</p>
          <button type="button" onClick={() => void enqueue(selfHealingProposal(Date.now()), onQueued, setMessage)}>Propose self-healing</button>
        </div>
      </div>
    </section>
  );
}

// The other agents' views: each queues its own kind of proposal.
export function AgentViews({ agent, onQueued }: { agent: Exclude<AgentId, "director">; onQueued: (line: string) => void }) {
  const datasets = useDatasets();
  const [goal, setGoal] = useState("");
  const [dataset, setDataset] = useState("");
  const [message, setMessage] = useState("");
  if (agent === "qa_guardian") return <MaskingCard datasets={datasets} onQueued={onQueued} title="Propose PII masking" />;
  return (
    <section className="card generator agent-view">
      <h3>{agent === "sql_analyst" ? "Submit a SQL goal" : "Profile a dataset"}</h3>
      {agent === "profiler" && <DatasetPick id="profile-ds" value={dataset} onChange={setDataset} datasets={datasets} />}
      <label><span>Goal</span><input value={goal} onChange={(e) => setGoal(e.target.value)} /></label>
      <button
        type="button"
        disabled={!goal.trim() || (agent === "profiler" && !dataset)}
        onClick={() => void enqueue(agent === "sql_analyst" ? sqlGoalProposal(goal.trim(), Date.now()) : profileProposal(dataset, goal.trim(), Date.now()), onQueued, setMessage)}
      >
        Submit
      </button>
      {message && <p className="small" role="status">{message}</p>}
    </section>
  );
}
