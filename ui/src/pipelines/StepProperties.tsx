// The step properties panel: what the selected step does, its code with a row preview, its
// output settings, its column mapping and lineage, then the run estimate.
import { useEffect, useMemo, useState } from "react";
import { errorText, invoke } from "../bridge";
import { DataGrid } from "../charts/DataGrid";
import { useAction } from "../common/useAction";
import { useStore } from "../common/useStore";
import { activeConnection } from "../sources/activeConnection";
import { sameEngineCheck } from "../sources/sameEngine";
import { notifications } from "../notify/notificationQueue";
import { CodeField } from "./CodeField";
import { ColumnLineage } from "./ColumnLineage";
import { MappingEditor } from "./MappingEditor";
import { RunEstimate } from "./RunEstimate";
import { readSpec, replaceNode, type SpecNode } from "./specModel";
import { kindInfo } from "./stepKinds";
import { previewSql, whyThisStep } from "./stepRules";

interface Props {
  text: string;
  stepId: string | null;
  pipelineId: string;
  onEdit: (text: string) => void;
}

interface QueryAnswer {
  columns?: string[];
  rows?: unknown[][];
  truncated?: boolean;
}

const STEP_TYPES = ["sql", "python", "dq", "scd", "noop"];
const ENGINE_CHANGED = "The active engine changed while this preview ran; run it again.";

function Preview({ sql }: { sql: string }) {
  const [result, setResult] = useState<QueryAnswer | null>(null);
  const action = useAction();
  const { busy, error, setError } = action;
  // Rows shown belong to the engine that gave them: another engine clears them.
  const epoch = useStore(activeConnection)?.session.epoch ?? null;
  useEffect(() => {
    setResult(null);
    setError("");
  }, [epoch, setError]);
  const run = () =>
    action.run(
      async () => {
        const sameEngine = sameEngineCheck();
        const answer = await invoke<QueryAnswer>("execute_query", { sql: previewSql(sql) }).catch((e) => {
          throw sameEngine() ? e : new Error(ENGINE_CHANGED);
        });
        if (!sameEngine()) throw new Error(ENGINE_CHANGED);
        setResult(answer);
      },
      (e) => {
        setResult(null);
        return errorText(e);
      },
    );
  const rows = (result?.rows ?? []).slice(0, 100);
  return (
    <div className="step-preview">
      <button type="button" disabled={busy || !sql.trim()} onClick={run}>{busy ? "Loading…" : "Preview 100 rows"}</button>
      {!sql.trim() && <p className="small muted">Add some SQL to enable preview.</p>}
      {error && <pre className="error-text small error-block">{error}</pre>}
      {result && (rows.length === 0 ? <p className="small muted">No rows returned.</p> : <DataGrid result={{ columns: result.columns ?? [], rows }} label="Preview rows" />)}
      {result?.truncated && <p className="small muted">Result truncated by the engine.</p>}
    </div>
  );
}

export function StepProperties({ text, stepId, pipelineId, onEdit }: Props) {
  const read = useMemo(() => readSpec(text), [text]);
  if (!stepId) return <p className="muted small step-empty">Pick a step from the DAG canvas to see what it does, edit its SQL, and preview rows.</p>;
  const node = read.ok ? read.graph.nodes.find((n) => n.id === stepId) : undefined;
  if (!node || !read.ok) return <p className="muted small step-empty">That step isn't in the spec anymore — it may have been renamed or removed.</p>;
  const kind = node.kind.toLowerCase();
  const info = kindInfo(node.kind);

  const change = (fields: Partial<SpecNode>) => {
    const edit = replaceNode(text, node.id, fields);
    if (edit.ok) onEdit(edit.text);
    else notifications.notify(edit.error, "error");
  };
  const field = (key: keyof SpecNode, label: string, help: string) => (
    <label>
      {label}
      <input value={(node[key] as string | undefined) ?? ""} onChange={(e) => change({ [key]: e.target.value || undefined })} />
      <span className="small muted">{help}</span>
    </label>
  );
  const warehouse = String(read.graph.doc.target_layer ?? "").includes("warehouse");

  return (
    <div className="step-properties form-area">
      <h3 className="step-title">
        {node.id} <span className={`chip tone-${info.tone}`}>{info.label}</span> {node.output_kind && <span className="small muted">{node.output_kind}</span>}
      </h3>
      <section>
        <h4>Why this step</h4>
        <p className="small">{whyThisStep(node, info.description)}</p>
      </section>
      <label>
        Step type
        <select value={STEP_TYPES.includes(kind) ? kind : ""} onChange={(e) => change({ kind: e.target.value })}>
          {!STEP_TYPES.includes(kind) && <option value="">{node.kind}</option>}
          {STEP_TYPES.map((k) => <option key={k} value={k}>{k}</option>)}
        </select>
        <span className="small muted">What this step does.</span>
      </label>
      {kind === "python" ? (
        <div className="field-block">
          <span>Python (PySpark)</span>
          <span className="small muted">Contract: upstream step ids are Spark temp views (spark.table("&lt;id&gt;")); assign the final DataFrame to a variable named `result`. Only runs on Spark RunTargets (Glue / EMR Serverless / Dataproc).</span>
          <CodeField key={node.id} language="python" label="Python (PySpark)" value={node.python ?? ""} onChange={(v) => change({ python: v })} />
          <p className="small muted">Python steps can't be previewed locally — see the compiled script for the final PySpark source.</p>
        </div>
      ) : (
        <div className="field-block">
          <span>SQL</span>
          <span className="small muted">{kind === "sql" ? "We'll wrap with LIMIT 100 when you click Preview." : "SQL is only used for SQL-kind steps."}</span>
          <CodeField key={node.id} language="sql" label="SQL" value={node.sql ?? ""} onChange={(v) => change({ sql: v })} />
          {kind === "sql" ? <Preview sql={node.sql ?? ""} /> : <p className="small muted">Preview is available for SQL steps.</p>}
        </div>
      )}
      <details>
        <summary>Output &amp; schema <span className="small muted">Destination, format, and schema evolution settings</span></summary>
        {field("output_kind", "Output kind", "What this step produces (e.g. curated_table, view).")}
        {field("sink_uri", "Output / sink URI", "Where the result lands (s3://…, table name, etc.).")}
        {field("table_format", "Table format", "")}
        {field("scd_template_id", "SCD template id", "")}
        <p className="small">Schema evolution: {warehouse ? "Native — schema changes go through proposals" : "Open table — additive evolution allowed"}</p>
      </details>
      {kind === "transform" && (
        <details open={(node.column_map?.length ?? 0) > 0}>
          <summary>Column mapping <span className="small muted">Source → target column projection. When non-empty, the compiler emits SELECT expr AS tgt FROM upstream.</span></summary>
          <MappingEditor entries={node.column_map ?? []} sourceColumns={[]} onChange={(list) => change({ column_map: list.length ? list : undefined })} />
        </details>
      )}
      {(kind === "sql" || kind === "transform") && pipelineId && (
        <details>
          <summary>Column lineage <span className="small muted">Per-column upstream + downstream edges derived from the spec. Updated on every save.</span></summary>
          <ColumnLineage pipelineId={pipelineId} stepId={node.id} />
        </details>
      )}
      <RunEstimate text={text} />
    </div>
  );
}
