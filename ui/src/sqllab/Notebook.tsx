// The BYOC notebook: SQL, NL and Python cells run locally or on the chosen compute target, with
// the notebook store, the catalog dataset picker and the script registration card.
import { useEffect, useRef, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { DataGrid } from "../charts/DataGrid";
import type { QueryResult } from "../charts/resultProfile";
import { CodeEditor } from "../editor/CodeEditor";
import { schemaTextOf } from "../ask/schemaText";
import { ComputeDialog } from "./ComputeDialog";
import { ComputePicker } from "./ComputePicker";
import { choose, rememberTarget, restoreTarget, runningSqlTarget, type CellLanguage, type ComputeTarget } from "./computeTargets";
import { datasetSql, newCell, newNotebook, openNotebook, saveArgs, type Cell, type CellKind, type Notebook as NotebookDoc } from "./notebook";
import { sqlForQuestion } from "./nlCell";
import { readQueryResult } from "./queryResult";
import { RegistrationCard } from "./RegistrationCard";
import { pollJob, type RemoteJob } from "./remoteJobs";
import { readSchema } from "./schemaView";
import { PYTHON_CELL_TIMEOUT_MS, pythonOutputText, pythonRequest, runScript } from "./scriptRun";
import { useLoader } from "../common/useLoader";
import { useStore } from "../common/useStore";
import { activeConnection } from "../sources/activeConnection";
import { sameEngineCheck } from "../sources/sameEngine";
import "../common/forms.css";
import "./sqllab.css";

const KIND_LABEL: Record<CellKind, string> = { sql: "SQL", nl: "NL", python: "Python" };
const isResult = (v: unknown): v is QueryResult => !!v && typeof v === "object" && Array.isArray((v as QueryResult).columns) && Array.isArray((v as QueryResult).rows);

const isNlAnswer = (v: unknown): v is { sql: string; rows: unknown } => !!v && typeof v === "object" && typeof (v as { sql?: unknown }).sql === "string";

const ENGINE_CHANGED = "The active engine changed while this cell ran; run it again.";

// "Local" runs SQL cells on files only once a folder is mounted; until then they stay where they are.
const localNote = (label: string | null) =>
  label ? `SQL cells run on ${label} until a folder is mounted in Sources.` : "Mount a folder in Sources to run SQL cells on local files.";

interface Saved {
  id: number;
  name: string;
}
const NONE_SAVED: Saved[] = [];

export function Notebook({ initial }: { initial?: NotebookDoc }) {
  const [doc, setDoc] = useState<NotebookDoc>(() => initial ?? newNotebook());
  const [targets, setTargets] = useState<Record<CellLanguage, ComputeTarget>>(() => ({ sql: restoreTarget("sql"), python: restoreTarget("python") }));
  const [dialog, setDialog] = useState<{ language: CellLanguage; kind: string; initial?: Record<string, string> } | null>(null);
  const [datasets, setDatasets] = useState<{ datasetId: string; name: string }[]>([]);
  const [status, setStatus] = useState<string | null>(null);
  const [scriptUri, setScriptUri] = useState<Record<string, string>>({});
  const lastResult = useRef<QueryResult | null>(null);
  const stops = useRef(new Set<() => void>());
  // SQL cells run on whatever engine the frame's record names, whichever target was chosen last.
  const engine = useStore(activeConnection)?.session ?? null;
  const running = runningSqlTarget(engine);

  // Closing the notebook stops every poll.
  useEffect(() => () => stops.current.forEach((stop) => stop()), []);
  const savedList = useLoader(() => safeInvoke<Record<string, unknown>[]>("list_byoc_notebooks").then((rows): Saved[] => (rows ?? []).map((r) => ({ id: Number(r.id), name: String(r.name ?? "") }))));
  const saved = savedList.data ?? NONE_SAVED;
  const loadSaved = () => void savedList.reload();
  useEffect(() => {
    void safeInvoke<{ datasetId?: string; name?: string }[]>("list_catalog_datasets", { limit: 200, layer: null }).then((rows) =>
      setDatasets((rows ?? []).filter((r) => typeof r.datasetId === "string").map((r) => ({ datasetId: r.datasetId!, name: r.name ?? r.datasetId! }))),
    );
  }, []);

  const addCell = (cell: Cell) => setDoc((d) => ({ ...d, cells: [...d.cells, cell] }));
  const update = (id: string, change: Partial<Cell>) => setDoc((d) => ({ ...d, cells: d.cells.map((c) => (c.id === id ? { ...c, ...change } : c)) }));
  const finish = (id: string, outcome: { result?: unknown; error?: string | null }) =>
    update(id, outcome.error ? { state: "error", error: outcome.error, result: null } : { state: "done", error: null, result: outcome.result ?? null });

  // SQL and NL cells ask the active engine; an answer that arrives after the frame's record moved to
  // another engine is not shown (nor bound for Python) under the new one.
  const runSql = async (sql: string, sameEngine: () => boolean) => {
    const result = readQueryResult(await invoke("execute_query", { sql }));
    if (sameEngine()) lastResult.current = result;
    return result;
  };
  const runOnEngine = async (cell: Cell) => {
    const sameEngine = sameEngineCheck();
    const land = (outcome: { result?: unknown; error?: string }) => finish(cell.id, sameEngine() ? outcome : { error: ENGINE_CHANGED });
    try {
      if (cell.kind === "sql") return land({ result: await runSql(cell.text, sameEngine) });
      const schemaText = schemaTextOf((await safeInvoke("get_schema_info")) ?? {});
      const answer = await sqlForQuestion(cell.text, schemaText, (n, a) => invoke(n, a));
      if ("error" in answer) return land({ error: answer.error });
      return land({ result: { sql: answer.sql, rows: await runSql(answer.sql, sameEngine) } });
    } catch (e) {
      land({ error: errorText(e) });
    }
  };

  const runCell = async (cell: Cell) => {
    update(cell.id, { state: "running", error: null, previousResult: cell.result });
    if (cell.kind !== "python") return runOnEngine(cell);
    try {
      const target = targets.python;
      const uri = scriptUri[cell.id];
      if (target.kind === "local" && uri === undefined) {
        const answer = await invoke("execute_python_code", { request: pythonRequest(cell.text, { timeoutMs: PYTHON_CELL_TIMEOUT_MS, bindings: lastResult.current }) });
        return finish(cell.id, { result: pythonOutputText(answer) });
      }
      const outcome = await runScript(uri !== undefined ? { kind: "uri", uri } : { kind: "inline", code: cell.text }, target, (n, a) => invoke(n, a));
      if (outcome.kind === "refused" || outcome.kind === "failed") return finish(cell.id, { error: outcome.message });
      if (outcome.kind === "output") return outcome.ok ? finish(cell.id, { result: outcome.text }) : finish(cell.id, { error: outcome.text });
      const show = (job: RemoteJob) =>
        update(cell.id, {
          state: job.state === "FAILED" ? "error" : job.state === "SUCCEEDED" ? "done" : "running",
          result: `${job.kind} job ${job.jobId}: ${job.state}${job.logUri ? `\nLogs: ${job.logUri}` : ""}${job.output ? `\n${job.output}` : ""}`,
          error: job.state === "FAILED" ? job.error ?? "The job failed." : null,
        });
      show(outcome.job);
      const stop = pollJob(outcome.job, (n, a) => invoke(n, a), (job) => {
        show(job);
        if (job.state === "SUCCEEDED" || job.state === "FAILED") stops.current.delete(stop);
      }, target.config);
      stops.current.add(stop);
    } catch (e) {
      finish(cell.id, { error: errorText(e) });
    }
  };

  const setTarget = (language: CellLanguage, target: ComputeTarget) => {
    setTargets((t) => ({ ...t, [language]: target }));
    rememberTarget(target);
  };
  const pick = (language: CellLanguage, kind: string) => {
    const next = choose(kind, targets[language].kind === kind ? targets[language] : null, language === "sql" ? running : null);
    if ("dialog" in next) return setDialog({ language, kind, initial: next.initial });
    setTarget(language, next.target);
    if (language === "sql" && kind === "local" && running?.kind !== "local") setStatus(localNote(engine?.label ?? null));
  };

  const save = async () => {
    try {
      const id = await invoke<number>("save_byoc_notebook", saveArgs(doc));
      setDoc((d) => ({ ...d, id: typeof id === "number" ? id : d.id }));
      setStatus("Notebook saved.");
      loadSaved();
    } catch (e) {
      // The cells stay in the editor whatever the store said.
      setStatus(errorText(e));
    }
  };
  const open = async (id: number) => {
    try {
      const row = await invoke<Record<string, unknown> | null>("get_byoc_notebook", { id });
      if (row) setDoc(openNotebook(row));
      else setStatus(`Notebook ${id} not found`);
    } catch (e) {
      setStatus(errorText(e));
    }
  };
  const remove = async () => {
    if (doc.id === null) return setDoc(newNotebook());
    try {
      await invoke("delete_byoc_notebook", { id: doc.id });
      setDoc(newNotebook());
      loadSaved();
    } catch (e) {
      setStatus(errorText(e));
    }
  };
  const useDataset = async (datasetId: string) => {
    const dataset = datasets.find((d) => d.datasetId === datasetId);
    if (!dataset) return;
    // The cell's SQL names the table as the active engine holds it; tables read under an engine
    // installed before the answer came are not that.
    const sameEngine = sameEngineCheck();
    const schema = readSchema((await safeInvoke("get_schema_info")) ?? {});
    if (!sameEngine()) return setStatus("The active engine changed while its tables were read; insert the dataset again.");
    const sql = datasetSql(dataset, schema.tables.map((t) => t.name), schema.engineKind);
    addCell(newCell("sql", sql));
  };

  return (
    <section className="notebook form-area" aria-label="BYOC notebook">
      <p className="muted small">Run SQL files and Python scripts on your run targets</p>
      <div className="notebook-bar">
        <label>
          Notebook name
          <input value={doc.name} onChange={(e) => setDoc({ ...doc, name: e.target.value })} />
        </label>
        <label>
          Open notebook
          <select value={doc.id ?? ""} onChange={(e) => e.target.value && void open(Number(e.target.value))}>
            <option value="">{saved.length ? "Choose…" : "No saved notebooks"}</option>
            {saved.map((n) => <option key={n.id} value={n.id}>{n.name}</option>)}
          </select>
        </label>
        <label>
          Catalog dataset
          <select value="" onChange={(e) => void useDataset(e.target.value)}>
            <option value="">{datasets.length ? "Insert a dataset…" : "No catalog datasets"}</option>
            {datasets.map((d) => <option key={d.datasetId} value={d.datasetId}>{d.name}</option>)}
          </select>
        </label>
        <button className="primary" onClick={() => void save()}>Save</button>
        <button onClick={() => setDoc(newNotebook())}>New</button>
        <button className="danger" onClick={() => void remove()}>Delete</button>
      </div>
      {status && <p className="muted small" role="status">{status}</p>}
      <p className="muted small compute-engine">SQL cells run on: {engine?.label ?? "No connection"}</p>
      <ComputePicker marked={{ sql: running?.kind ?? null, python: targets.python.kind }} onPick={pick} />
      {doc.cells.map((cell) => (
        <div key={cell.id} className="notebook-cell" data-kind={cell.kind}>
          <div className="notebook-cell-head">
            <strong>{KIND_LABEL[cell.kind]} cell</strong>
            {cell.kind === "python" && (
              <label className="check">
                <input type="checkbox" checked={scriptUri[cell.id] !== undefined} onChange={(e) => setScriptUri((s) => { const n = { ...s }; if (e.target.checked) n[cell.id] = ""; else delete n[cell.id]; return n; })} />
                Script URI source
              </label>
            )}
            <button className="primary" onClick={() => void runCell(cell)} disabled={cell.state === "running"}>{cell.state === "running" ? "Running…" : "Run"}</button>
            <button className="ghost" onClick={() => setDoc((d) => ({ ...d, cells: d.cells.filter((c) => c.id !== cell.id) }))}>Remove</button>
          </div>
          {cell.kind === "nl" ? (
            <textarea rows={2} aria-label="Question" value={cell.text} onChange={(e) => update(cell.id, { text: e.target.value })} placeholder="Ask a question about your data" />
          ) : cell.kind === "python" && scriptUri[cell.id] !== undefined ? (
            <input aria-label="Script URI" value={scriptUri[cell.id]} onChange={(e) => setScriptUri((s) => ({ ...s, [cell.id]: e.target.value }))} placeholder="s3://bucket/job.py" />
          ) : (
            <CodeEditor language={cell.kind === "python" ? "python" : "sql"} label={`${KIND_LABEL[cell.kind]} cell`} value={cell.text} onChange={(text) => update(cell.id, { text })} onRun={() => void runCell(cell)} />
          )}
          <CellOutput cell={cell} />
        </div>
      ))}
      <div className="row-actions">
        {(["sql", "nl", "python"] as const).map((kind) => (
          <button key={kind} onClick={() => addCell(newCell(kind))}>Add {KIND_LABEL[kind]} cell</button>
        ))}
      </div>
      <RegistrationCard />
      {dialog && (
        <ComputeDialog
          kind={dialog.kind}
          initial={dialog.initial}
          onCancel={() => setDialog(null)}
          onDone={(target) => {
            setTarget(dialog.language, target);
            setDialog(null);
          }}
        />
      )}
    </section>
  );
}

function CellOutput({ cell }: { cell: Cell }) {
  // While a cell runs, its previous result stays in view.
  const shown = cell.state === "running" ? cell.result ?? cell.previousResult : cell.result;
  return (
    <>
      {cell.error && <p className="error-text" role="alert">{cell.error}</p>}
      {isResult(shown) ? (
        <DataGrid result={shown} label={`${KIND_LABEL[cell.kind]} cell rows`} />
      ) : isNlAnswer(shown) ? (
        <>
          <pre className="cell-output mono small">{shown.sql}</pre>
          {isResult(shown.rows) && <DataGrid result={shown.rows} label="NL cell rows" />}
        </>
      ) : typeof shown === "string" && shown ? (
        <pre className="cell-output mono small">{shown}</pre>
      ) : null}
    </>
  );
}
