// The Code tab: the script the chosen run target would run, compiled by the back end.
import { CopyButton } from "../common/CopyButton";
import { useCompiledScript } from "./useCompiledScript";
import { LOCAL_STUB_TARGET } from "./workspaceRules";

interface Props {
  text: string;
  pipelineId: string;
  runTargetId: string;
  targets: { run_target_id: string; name: string }[];
  onTarget: (id: string) => void;
}

export function CodeTab({ text, pipelineId, runTargetId, targets, onTarget }: Props) {
  const { result, error, busy, recompile } = useCompiledScript(text, pipelineId, runTargetId);
  return (
    <section className="code-tab form-area">
      <label>
        Run target
        <select value={runTargetId} onChange={(e) => onTarget(e.target.value)}>
          {targets.length === 0 ? <option value={LOCAL_STUB_TARGET}>rt_local_stub (default)</option> : targets.map((t) => <option key={t.run_target_id} value={t.run_target_id}>{t.name || t.run_target_id}</option>)}
        </select>
        <span className="small muted">Changing the run target re-compiles the script for its dialect (DuckDB SQL, BigQuery SQL or Spark SQL).</span>
      </label>
      <div className="row">
        <strong>Compiled script</strong>
        <span className="chip">target: {result?.target_kind || "local"}</span>
        <span className="chip">{result?.language === "python" ? "PySpark" : "SQL"}</span>
        {result?.runnable === false && <span className="chip tone-warn">not runnable</span>}
        <span className="grow" />
        <button type="button" disabled={busy} onClick={() => void recompile()}>{busy ? "Compiling…" : "Recompile"}</button>
        <CopyButton text={result?.script ?? ""} copiedLabel="Copied ✓" />
      </div>
      <p className="small muted">Read-only preview of what will run when you dispatch to this RunTarget. Edit the DAG to change the script.</p>
      {error && <p className="error-text small">{error}</p>}
      {!!result?.errors?.length && (
        <div className="error-text small">
          Cannot compile for this target:
          <ul>{result.errors.map((e) => <li key={e}>{e}</li>)}</ul>
        </div>
      )}
      {!!result?.warnings?.length && <ul className="small warn-text">{result.warnings.map((w) => <li key={w}>{w}</li>)}</ul>}
      <pre className="compiled-script mono" aria-label="Compiled script" tabIndex={0}>{busy ? "…" : result?.script || "(no script yet)"}</pre>
    </section>
  );
}
