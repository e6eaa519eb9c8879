// SQL Lab: the editor over the active engine, the schema beside it, the rows below.
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { chooseChart } from "../charts/chartRules";
import { DataGrid } from "../charts/DataGrid";
import { dashboardStore } from "../dashboards/dashboardStore";
import type { QueryResult } from "../charts/resultProfile";
import { useStore } from "../common/useStore";
import { CodeEditor } from "../editor/CodeEditor";
import { askStore } from "../ask/askState";
import { recordEpoch, sameEngineCheck, useRecordEpoch } from "../sources/sameEngine";
import { readQueryResult } from "./queryResult";
import { SaveQuestion } from "./SaveQuestion";
import { SchemaPanel } from "./SchemaPanel";
import { completionTables, readSchema, type SchemaView } from "./schemaView";
import "../common/forms.css";
import "./sqllab.css";

export function SqlLab() {
  const ask = useStore(askStore);
  const [read, setRead] = useState<{ epoch: number | null; schema: SchemaView } | null>(null);
  const [result, setResult] = useState<{ sql: string; rows: QueryResult } | null>(null);
  const [added, setAdded] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [running, setRunning] = useState(false);
  // Each Run and each change of engine takes a new turn; only the current turn's answer lands.
  const turn = useRef(0);
  const epoch = useRecordEpoch();

  // An answer shown belongs to the engine that gave it: another engine clears it, and a Run still
  // out under the old one no longer counts.
  useEffect(() => {
    turn.current++;
    setResult(null);
    setError("");
    setRunning(false);
  }, [epoch]);

  // The schema of the active engine, read again whenever the frame's record of it changes. Until
  // the new engine's read lands, the panel shows none rather than the old engine's tables.
  useEffect(() => {
    let live = true;
    const readFor = recordEpoch();
    void safeInvoke("get_schema_info").then((answer) => live && setRead({ epoch: readFor, schema: readSchema(answer ?? {}) }));
    return () => void (live = false);
  }, [ask.mounted]);
  const schema = read && read.epoch === epoch ? read.schema : null;
  const tables = useMemo(() => (schema ? completionTables(schema) : undefined), [schema]);

  const run = async () => {
    const sql = askStore.value.sql.trim();
    if (!sql || running) return;
    const mine = ++turn.current;
    const sameEngine = sameEngineCheck();
    const lands = () => mine === turn.current && sameEngine();
    setRunning(true);
    setError("");
    try {
      const rows = readQueryResult(await invoke("execute_query", { sql }));
      if (!lands()) return;
      setResult({ sql, rows });
      setAdded(null);
    } catch (e) {
      if (lands()) setError(errorText(e));
    } finally {
      if (mine === turn.current) setRunning(false);
    }
  };

  return (
    <section className="sql-lab form-area" aria-label="SQL Lab">
      <p className="muted small">Write and run SQL against any connected source</p>
      <div className="sql-lab-body">
        <div className="sql-lab-main">
          <CodeEditor
            language="sql"
            label="SQL editor"
            value={ask.sql}
            onChange={(sql) => askStore.apply((s) => ({ ...s, sql }))}
            onRun={() => void run()}
            tables={tables}
            placeholder="SELECT * FROM …"
          />
          <div className="row-actions">
            <button className="primary" onClick={() => void run()} disabled={running || !ask.sql.trim()}>{running ? "Running…" : "Run"}</button>
            <span className="muted small">Ctrl+Enter runs the query</span>
          </div>
          <SaveQuestion sql={ask.sql} />
          {error && <p className="error-text" role="alert">{error}</p>}
          {result && (
            <>
              <div className="row-actions">
                <span className="muted small">{result.rows.rows.length} row{result.rows.rows.length === 1 ? "" : "s"}</span>
                <button type="button" onClick={() => setAdded(dashboardStore.addResult(result.sql, chooseChart(result.rows), result.rows).title)}>Add to dashboard</button>
                {added && <span className="muted small" role="status">Added “{added}” to the dashboard.</span>}
              </div>
              <DataGrid result={result.rows} label="Query results" />
            </>
          )}
        </div>
        <SchemaPanel schema={schema} />
      </div>
    </section>
  );
}
