// "Your schema, at a glance": opened whenever a connection becomes active, until the workspace
// dismisses it. Any way of closing stores the dismissal, for the workspace the connection was made
// in (the frame's), whichever the back end holds active by then.
import { useEffect, useRef, useState } from "react";
import { invoke, loadErrorText, safeInvoke } from "../bridge";
import { refreshCatalogListing } from "../catalog/catalogListing";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useStore } from "../common/useStore";
import { asGraphView, schemaOnly, type SchemaLink, type SchemaTable } from "../graph/graphView";
import SchemaGraph from "../graph/SchemaGraph";
import { activeConnection } from "./activeConnection";
import { recordEpoch, useRecordEpoch } from "./sameEngine";
import { bronzeMessage, dismissalPayload, REVEAL_PREFERENCE } from "./schemaReveal";
import "./sources.css";

type Graph = { tables: SchemaTable[]; links: SchemaLink[]; summary: string } | { error: string } | null;

export default function SchemaRevealDialog({ tables, workspaceId = null, onClose }: { tables: string[]; workspaceId?: string | null; onClose: () => void }) {
  const { busy, error: failure, run } = useAction();
  const [result, setResult] = useState<string | null>(null);
  const closed = useRef(false);
  // The graph shown is of the engine the record names: each install reads it again, and a read
  // made before one is dropped. Registration sends the epoch of the graph last shown, so the
  // back end refuses the tables of an engine installed since (until its own graph is shown).
  const epoch = useRecordEpoch();
  const opened = useRef(epoch);
  const [view, setView] = useState<{ epoch: number | null; graph: Graph }>(() => ({ epoch: recordEpoch(), graph: null }));
  const graph = view.epoch === epoch ? view.graph : null;
  // Beside a failed graph, the tables of the install the reveal was offered for, or once another
  // engine is installed, the record's.
  const recordTables = useStore(activeConnection)?.session.tables;
  const listed = epoch === opened.current ? tables : recordTables ?? [];

  useEffect(() => {
    let live = true;
    invoke("get_schema_graph").then(
      (answer) => {
        const read = asGraphView(answer);
        live && setView({ epoch, graph: { ...schemaOnly(read), summary: read.summary } });
      },
      (e) => live && setView({ epoch, graph: { error: loadErrorText("get_schema_graph", e) } }),
    );
    return () => void (live = false);
  }, [epoch]);

  const close = () => {
    if (closed.current) return;
    closed.current = true;
    void safeInvoke("save_workspace_preference", { name: REVEAL_PREFERENCE, payload: dismissalPayload(new Date()), ...(workspaceId ? { workspaceId } : {}) });
    onClose();
  };
  const register = () =>
    run(async () => {
      const report = await invoke("auto_register_bronze_from_active_engine", view.epoch === null ? {} : { clientSessionEpoch: view.epoch });
      const errors = (report as { errors?: unknown } | null)?.errors;
      if (Array.isArray(errors) && errors.length) console.warn("[schema reveal] bronze registration:", errors);
      setResult(bronzeMessage(report));
      void refreshCatalogListing();
    });

  return (
    <Dialog
      title="Your schema, at a glance"
      className="schema-reveal form-area"
      onClose={close}
      closeOnBackdrop
      actions={
        result === null ? (
          <>
            <button type="button" onClick={close}>Skip for now</button>
            <button type="button" className="primary" disabled={busy} onClick={() => void register()}>{busy ? "Registering…" : "Register all as bronze"}</button>
          </>
        ) : (
          <button type="button" className="primary" onClick={close}>Done</button>
        )
      }
    >
      <p>
        These are the tables we just discovered in your data source, with inferred foreign-key relationships where column names line up. Registering them as bronze
        datasets makes them available to the catalog, the AI drafter, and downstream pipelines — all in one click.
      </p>
      {graph === null ? (
        <p className="muted">Loading the schema…</p>
      ) : "error" in graph ? (
        <>
          <p className="error-text" role="alert">{graph.error}</p>
          {listed.length > 0 && <ul className="reveal-tables">{listed.map((t) => <li key={t}>{t}</li>)}</ul>}
        </>
      ) : (
        <>
          {graph.summary && <p className="muted small">{graph.summary}</p>}
          <SchemaGraph tables={graph.tables} links={graph.links} />
        </>
      )}
      {result && <p role="status">{result}</p>}
      {failure && <p className="error-text" role="alert">{failure}</p>}
    </Dialog>
  );
}
