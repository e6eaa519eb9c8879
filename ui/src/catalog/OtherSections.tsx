// The Catalog's smaller sections: lineage graphs, snapshots, mapping and gate proposals, the Glue
// browser and semantic bindings.
import { lazy, Suspense, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { CatalogGraphView } from "../graph/CatalogGraph";
import { asGraphView, schemaOnly } from "../graph/graphView";
import type { RunTargetRow } from "../publish/runTargetForm";
import { gateProposal, mappingProposal, validationFact } from "./catalogDocs";
import type { CatalogDataset } from "./DatasetsSection";
import { glueConfigOf, isGlueTarget } from "./glueConfig";
import { useLoader, usePickedLoader } from "../common/useLoader";
import { useRecordEpoch } from "../sources/sameEngine";

const SchemaGraph = lazy(() => import("../graph/SchemaGraph"));
const json = (v: unknown) => JSON.stringify(v, null, 2);

type EvidenceSnapshot = { snapshot_id: string; surface?: string; query?: string; created_at?: string };

export function LineageSection() {
  // The schema graph is the active engine's: read again on every install, an earlier read dropped.
  const epoch = useRecordEpoch();
  const graphs = useLoader(() =>
    Promise.all([safeInvoke("get_schema_graph"), safeInvoke("get_catalog_graph"), safeInvoke<EvidenceSnapshot[]>("list_pipeline_evidence_snapshots", { limit: 50, surface: null })]).then(([s, c, e]) => ({
      schema: asGraphView(s),
      catalog: asGraphView(c),
      evidence: Array.isArray(e) ? e : [],
    })),
    [epoch],
  );
  if (!graphs.data) return <p className="muted small">Loading…</p>;
  const { tables, links } = schemaOnly(graphs.data.schema);
  return (
    <div className="catalog-section">
      <p className="muted small">{graphs.data.schema.summary}</p>
      <div className="graph-box">
        {tables.length ? <Suspense fallback={<p className="muted">Loading graph…</p>}><SchemaGraph tables={tables} links={links} /></Suspense> : <p className="muted small">No tables connected.</p>}
      </div>
      <h3>Catalog graph</h3>
      <CatalogGraphView graph={graphs.data.catalog} />
      <h3>Evidence snapshots</h3>
      <ul className="plain-list small" aria-label="Evidence snapshots">
        {graphs.data.evidence.map((e) => <li key={e.snapshot_id}><span className="mono">{e.surface}</span> · {e.query} <span className="muted">· {e.created_at}</span></li>)}
        {!graphs.data.evidence.length && <li className="muted">No evidence snapshots yet.</li>}
      </ul>
    </div>
  );
}

export function SnapshotsSection() {
  const [assetId, setAssetId] = useState("");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [snapshot, setSnapshot] = useState("");
  const [out, setOut] = useState<string | null>(null);
  const run = async (name: string, args: Record<string, unknown>) => {
    try {
      setOut(json(await invoke(name, args)));
    } catch (e) {
      setOut(errorText(e));
    }
  };
  const id = assetId.trim();
  return (
    <div className="catalog-section form-area">
      <label>Published asset id<input value={assetId} onChange={(e) => setAssetId(e.target.value)} /></label>
      <div className="row-actions"><button disabled={!id} onClick={() => void run("list_open_table_snapshots_published_asset", { assetId: id })}>List snapshots</button></div>
      <div className="row">
        <input aria-label="From snapshot id" placeholder="From snapshot id" value={from} onChange={(e) => setFrom(e.target.value)} />
        <input aria-label="To snapshot id" placeholder="To snapshot id" value={to} onChange={(e) => setTo(e.target.value)} />
        <button disabled={!id || !from.trim() || !to.trim()} onClick={() => void run("diff_open_table_snapshots_published_asset", { assetId: id, fromSnapshotId: from.trim(), toSnapshotId: to.trim() })}>Diff</button>
      </div>
      <div className="row">
        <input aria-label="Snapshot id to peek" placeholder="Snapshot id (blank for current)" value={snapshot} onChange={(e) => setSnapshot(e.target.value)} />
        <button disabled={!id} onClick={() => void run("peek_open_table_published_asset", { assetId: id, snapshotId: snapshot.trim() || null, rowLimit: 50 })}>Peek rows</button>
      </div>
      {out && <pre className="json-block mono small">{out}</pre>}
    </div>
  );
}

// Mapping Studio and the quality scorecard share one shape: recent proposals of a kind, a JSON
// draft, validation (recorded as a memory fact) and a proposal.
export function ProposalSection({ kind }: { kind: "mapping_spec" | "dq_gate" }) {
  const mapping = kind === "mapping_spec";
  const recent = useLoader(() => invoke<unknown[]>("list_unified_proposals", { filter: { kind, limit: 25 } }));
  const [name, setName] = useState("");
  const [text, setText] = useState(mapping ? json({ mapping_id: "", source: { dataset_id: "" }, target: { dataset_id: "", layer: "silver" } }) : json({ promotion_id: "", dq_gate: { status: "pass", rule_pack: "core_integrity_pack", evidence_ids: [], override_reason: null } }));
  const [out, setOut] = useState<string | null>(null);
  const validate = async () => {
    try {
      const summary = await invoke(mapping ? "validate_mapping_spec" : "validate_dq_gate_spec", mapping ? { mappingSpecJson: text } : { dqGateJson: text });
      setOut(json(summary));
      void safeInvoke("upsert_workspace_memory_fact", validationFact(mapping ? "mapping" : "dq", name.trim() || null, summary, Date.now()));
    } catch (e) {
      setOut(errorText(e));
    }
  };
  const propose = async () => {
    let doc: Record<string, unknown>;
    try {
      doc = JSON.parse(text);
    } catch {
      return setOut("JSON is not parseable");
    }
    const now = Date.now();
    const label = name.trim().slice(0, 80) || "draft";
    const gate = (doc.dq_gate ?? {}) as Record<string, unknown>;
    const input = mapping
      ? mappingProposal({ ...doc, mapping_id: doc.mapping_id || name.trim() || "mapping_draft" }, now, "catalog.mapping_studio", `Mapping spec: ${label}`)
      : gateProposal({ promotionId: String(doc.promotion_id ?? ""), status: String(gate.status ?? "unknown"), rulePack: String(gate.rule_pack ?? ""), evidenceIds: Array.isArray(gate.evidence_ids) ? gate.evidence_ids.join(",") : "", overrideReason: typeof gate.override_reason === "string" ? gate.override_reason : "" }, now, { requestPrefix: "catalog:dq:", sourceTool: "catalog.dq_scorecard", title: `DQ gate: ${label}` });
    try {
      await invoke("enqueue_unified_proposal", { input });
      setOut("Proposal sent for approval.");
      recent.reload();
    } catch (e) {
      setOut(errorText(e));
    }
  };
  const rows = Array.isArray(recent.data) ? (recent.data as { proposalId?: string; title?: string; status?: string }[]) : [];
  return (
    <div className="catalog-section form-area">
      <h3>{mapping ? "Mapping Studio" : "Quality scorecard"}</h3>
      <ul className="plain-list small" aria-label="Recent proposals">
        {rows.map((p, i) => <li key={p.proposalId ?? i}>{p.title} <span className="muted">· {p.status}</span></li>)}
        {!rows.length && <li className="muted">{recent.error ?? "No proposals yet."}</li>}
      </ul>
      <label>Name<input value={name} onChange={(e) => setName(e.target.value)} /></label>
      <label>{mapping ? "Mapping specification (JSON)" : "Gate document (JSON)"}<textarea rows={10} className="mono" value={text} onChange={(e) => setText(e.target.value)} spellCheck={false} /></label>
      <div className="row-actions"><button onClick={() => void validate()}>Validate</button><button className="primary" onClick={() => void propose()}>Propose</button></div>
      {out && <pre className="json-block mono small">{out}</pre>}
    </div>
  );
}

type GlueRow = { name?: string; data_type?: string };

const NO_GLUE_TARGETS: RunTargetRow[] = [];

export function GlueSection() {
  const enabled = useLoader(() => invoke<boolean>("glue_catalog_feature_enabled"));
  const targets = useLoader(() => safeInvoke<RunTargetRow[]>("list_run_targets", { limit: 50 }).then((r) => (Array.isArray(r) ? r.filter(isGlueTarget) : [])));
  const [targetId, setTargetId] = useState("");
  const [database, setDatabase] = useState("");
  const glueTargets = targets.data ?? NO_GLUE_TARGETS;
  const target = glueTargets.find((t) => t.run_target_id === targetId) ?? glueTargets[0];
  const glue = <T,>(name: string, args: Record<string, unknown>): Promise<T> => {
    const config = glueConfigOf(target);
    return config.ok ? invoke<T>(name, { cfg: config.cfg, ...args }) : Promise.reject(config.error);
  };
  // Each list shows the answer for the last pick only; a pick clears the lists below it.
  const databaseList = usePickedLoader((_: string) => glue<GlueRow[]>("list_glue_databases", {}));
  const tableList = usePickedLoader((db: string) => glue<GlueRow[]>("list_glue_tables", { database: db }));
  const described = usePickedLoader((name: string) => glue("describe_glue_table", { database, table: name }).then((detail) => ({ name, detail })));
  if (enabled.loading || targets.loading) return <p className="muted small">Loading…</p>;
  if (enabled.data !== true) return <div className="catalog-section"><p className="muted small">{enabled.error ?? "The Glue browser is not enabled."}</p></div>;
  if (!glueTargets.length) return <div className="catalog-section"><p className="muted small">No AWS Glue run target yet. Add one under Monitor → Run targets to browse its catalog.</p></div>;
  const databases = databaseList.data ?? null;
  const tables = tableList.data ?? null;
  const table = described.data ?? null;
  const error = described.error ?? tableList.error ?? databaseList.error;
  const pickTarget = (id: string) => {
    setTargetId(id);
    databaseList.pick(null);
    tableList.pick(null);
    described.pick(null);
  };
  const listDatabases = () => {
    databaseList.pick(target.run_target_id);
    tableList.pick(null);
    described.pick(null);
  };
  const listTables = (db: string) => {
    setDatabase(db);
    tableList.pick(db);
    described.pick(null);
  };
  const describe = (name: string) => described.pick(name);
  const columns = (table?.detail as { columns?: GlueRow[] } | undefined)?.columns ?? [];
  return (
    <div className="catalog-section form-area">
      <label>Run target<select value={target.run_target_id} onChange={(e) => pickTarget(e.target.value)}>
        {glueTargets.map((t) => <option key={t.run_target_id} value={t.run_target_id}>{t.name}</option>)}
      </select></label>
      <div className="row-actions"><button onClick={listDatabases}>List databases</button></div>
      {error && <p className="error-text small" role="alert">{error}</p>}
      {databases && (
        <ul className="plain-list small" aria-label="Glue databases">
          {databases.map((d) => <li key={d.name}><button className={d.name === database ? "link active" : "link"} onClick={() => listTables(d.name ?? "")}>{d.name}</button></li>)}
          {!databases.length && <li className="muted">No databases.</li>}
        </ul>
      )}
      {tables && (
        <ul className="plain-list small" aria-label="Glue tables">
          {tables.map((t) => <li key={t.name}><button className="link" onClick={() => describe(t.name ?? "")}>{t.name}</button></li>)}
          {!tables.length && <li className="muted">No tables in {database}.</li>}
        </ul>
      )}
      {table && (
        <div aria-label="Glue table">
          <h3 className="mono">{database}.{table.name}</h3>
          <ul className="plain-list small">{columns.map((c) => <li key={c.name} className="mono">{c.name} <span className="muted">{c.data_type}</span></li>)}</ul>
          <pre className="json-block mono small">{json(table.detail)}</pre>
        </div>
      )}
    </div>
  );
}

export function SemanticSection({ datasets }: { datasets: CatalogDataset[] }) {
  // The models answer their stored document as text, which names no signature: the current one is
  // the analytical session's, and its model stands before the latest one. Both are the active
  // engine's, so each install reads them again and bindings go to the engine's own signature.
  const epoch = useRecordEpoch();
  const model = useLoader(async () => {
    const session = await safeInvoke<{ schemaSignature?: string }>("get_analytical_session");
    const signature = session?.schemaSignature || null;
    const current = signature ? await safeInvoke<string | null>("get_semantic_model_for_signature", { schemaSignature: signature }) : null;
    return { model: current ?? (await safeInvoke<string | null>("get_semantic_model")) ?? null, signature };
  }, [epoch]);
  const [picked, setPicked] = useState<string[]>([]);
  const [out, setOut] = useState<string | null>(null);
  const bind = async () => {
    try {
      setOut(json(await invoke("merge_semantic_catalog_bindings", { schemaSignature: model.data?.signature, datasetIds: picked, replace: true })));
    } catch (e) {
      setOut(errorText(e));
    }
  };
  return (
    <div className="catalog-section form-area">
      <p className="small">{model.data?.signature ? <>Schema signature <span className="mono">{model.data.signature}</span></> : "No semantic model built yet."}</p>
      <fieldset>
        <legend>Catalog datasets to bind</legend>
        {datasets.map((d) => (
          <label key={d.datasetId} className="check"><input type="checkbox" checked={picked.includes(d.datasetId)} onChange={(e) => setPicked(e.target.checked ? [...picked, d.datasetId] : picked.filter((x) => x !== d.datasetId))} />{d.name}</label>
        ))}
      </fieldset>
      <div className="row-actions"><button className="primary" disabled={!model.data?.signature || !picked.length} onClick={() => void bind()}>Bind to engine tables</button></div>
      {out && <pre className="json-block mono small">{out}</pre>}
    </div>
  );
}
