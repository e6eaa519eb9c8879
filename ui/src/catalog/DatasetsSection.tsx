// The datasets section: the data plane, the list by layer, a dataset's detail with its lineage,
// the editor, bronze auto-registration, zone promotions and gate and mapping proposals.
import { useCallback, useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { asList } from "../common/asList";
import { firstFreeId, type IdHolder } from "../common/freeId";
import { useStore } from "../common/useStore";
import { PublishAssetDialog } from "../publish/PublishAssetDialog";
import { activeConnection } from "../sources/activeConnection";
import { recordEpoch, sameEngineCheck } from "../sources/sameEngine";
import { refreshCatalogListing } from "./catalogListing";
import { DataPlane, type Overview } from "./DataPlane";
import { EngineCapabilities, ProvisionLake } from "./LakeTools";
import { LineagePanel } from "./LineagePanel";
import { PromotionForm } from "./PromotionForm";
import type { RecordedPromotion } from "./promotionGates";
import { datasetFormError, datasetRecord, LAYERS, layerOf, lineageFact, mappingProposal, mappingSpec, newDatasetId, registrationSummary, type LineageEvent } from "./catalogDocs";
import { useLoader, type Loaded } from "../common/useLoader";

export interface CatalogDataset {
  datasetId: string;
  name: string;
  layer?: string | null;
  sinkUri?: string | null;
  owner?: string | null;
  openTableFormat?: string | null;
  [key: string]: unknown;
}

type Asset = { asset_id: string; name?: string | null; sink_uri?: string; table_format?: string; metadata_pointer?: string | null };

interface Detail {
  dataset?: CatalogDataset;
  assets?: Asset[];
  promotions?: RecordedPromotion[];
  snapshots?: { snapshotId: string; committedAtMs?: number }[];
}

const NO_DATASETS: CatalogDataset[] = [];
const NO_EVENTS: LineageEvent[] = [];
const NO_PROMOTIONS: RecordedPromotion[] = [];

// `all` is the screen's list of every layer; only a layer filter reads a list of its own.
export function DatasetsSection({ all, onNavigate, onCount }: { all: Loaded<CatalogDataset[]>; onNavigate: (stage: string) => void; onCount: (n: number) => void }) {
  const [layer, setLayer] = useState("");
  const oneLayer = useLoader(() => (layer ? invoke("list_catalog_datasets", { limit: 200, layer }).then(asList<CatalogDataset>) : Promise.resolve(undefined)), [layer]);
  const shown = layer ? oneLayer : all;
  const { reload: reloadAll } = all;
  const { reload: reloadLayer } = oneLayer;
  // The frame's own list (the data-setup drawer, quick search) follows every change made here.
  const reloadDatasets = useCallback(() => void Promise.all([reloadAll(), layer ? reloadLayer() : undefined, refreshCatalogListing()]), [reloadAll, reloadLayer, layer]);
  const overview = useLoader(() => invoke<Overview>("get_lakehouse_overview"));
  const [selected, setSelected] = useState<string | null>(null);
  const opened = useLoader(async () => {
    if (!selected) return undefined;
    const [d, lineage] = await Promise.all([
      safeInvoke<Detail>("get_catalog_dataset_detail", { datasetId: selected }),
      safeInvoke<LineageEvent[]>("list_column_lineage_events", { datasetId: selected, columnName: null, limit: 100 }),
    ]);
    const events = asList<LineageEvent>(lineage);
    // The frame reads this back as Ask's lineage hint; a failure only loses the hint.
    void safeInvoke("upsert_workspace_memory_fact", lineageFact(selected, events, Date.now()));
    return { detail: d ?? null, events };
  }, [selected]);
  const detail = opened.data?.detail ?? null;
  const events = opened.data?.events ?? NO_EVENTS;
  const lineageLoading = selected !== null && opened.loading;
  const [editing, setEditing] = useState<CatalogDataset | "new" | null>(null);
  const [registering, setRegistering] = useState(false);
  const [registered, setRegistered] = useState<{ text: string; tone: string } | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const rows = shown.data ?? NO_DATASETS;
  const connections = overview.data?.connections ?? [];
  useEffect(() => onCount(rows.length), [rows.length, onCount]);

  const openDataset = (id: string) => (id === selected ? void opened.reload() : setSelected(id));

  const autoRegister = async () => {
    setRegistering(true);
    setRegistered(null);
    try {
      // The tables of the engine the page names, not of one installed behind it.
      const epoch = recordEpoch();
      const result = await invoke<{ registered?: unknown[]; already_present?: number; errors?: unknown[] }>("auto_register_bronze_from_active_engine", epoch === null ? {} : { clientSessionEpoch: epoch });
      setRegistered(registrationSummary(result ?? {}));
      reloadDatasets();
      overview.reload();
    } catch (e) {
      setRegistered({ text: errorText(e), tone: "warn" });
    } finally {
      setRegistering(false);
    }
  };
  // Registration reads the active engine's tables, so the button names that engine, not the
  // connection saved last.
  const engineLabel = useStore(activeConnection)?.session.label ?? null;
  const autoLabel = engineLabel ? `Auto-discover from ${engineLabel}` : "Auto-discover bronze tables";

  return (
    <div className="catalog-section">
      <DataPlane overview={overview.data} error={overview.error} onRefresh={overview.reload} onNavigate={onNavigate} onRegister={() => setEditing("new")} />
      <div className="section-head">
        <label>
          Layer
          <select value={layer} onChange={(e) => setLayer(e.target.value)}>
            <option value="">All layers</option>
            {LAYERS.map((l) => <option key={l.id} value={l.id} title={l.description}>{l.id}</option>)}
          </select>
        </label>
        <button onClick={() => setEditing("new")}>Register a dataset</button>
        <button onClick={() => void autoRegister()} disabled={registering}>{registering ? "Registering…" : autoLabel}</button>
      </div>
      <div className="row">
        <ProvisionLake onProvisioned={() => (reloadDatasets(), overview.reload())} />
        <EngineCapabilities />
      </div>
      {registered && <p className={registered.tone === "warn" ? "warning-text" : "success-text"} role="status">{registered.text}</p>}
      {message && <p className="muted small" role="status">{message}</p>}
      {/* After a save the detail is read again, so the next edit starts from the version just stored. */}
      {editing && <DatasetEditor dataset={editing === "new" ? null : editing} auto={connections.length > 0} onDone={(saved) => { setEditing(null); if (saved) { reloadDatasets(); void opened.reload(); } }} />}
      {shown.error ? (
        <p className="error-text" role="alert">{shown.error}</p>
      ) : rows.length === 0 && !shown.loading && !layer ? (
        <div className="empty-state">
          <h3>No datasets yet</h3>
          <p className="small">A dataset is the catalog entry for a table in your lakehouse. Start with a <abbr title={LAYERS[1].description}>bronze</abbr> dataset — the first query-ready copy of your source data.</p>
          {connections.length || engineLabel ? (
            <p className="row-actions"><button onClick={() => setEditing("new")}>Register a dataset</button> <span className="muted">— or —</span> <button onClick={() => void autoRegister()}>{autoLabel}</button> <button onClick={reloadDatasets}>Refresh</button></p>
          ) : (
            <>
              <button onClick={() => onNavigate("connect")}>Add a connection first →</button>
              <p className="muted small">Datasets register against an active connection. Set one up under Sources, then come back here.</p>
            </>
          )}
        </div>
      ) : (
        <div className="catalog-split">
          <ul className="dataset-list" aria-label="Catalog datasets">
            {rows.map((d) => (
              <li key={d.datasetId}>
                <button aria-pressed={selected === d.datasetId} onClick={() => openDataset(d.datasetId)}>
                  <strong>{d.name}</strong> <span className={`chip layer-${layerOf(d.layer)?.id ?? "none"}`} title={layerOf(d.layer)?.description}>{d.layer ?? "—"}</span>
                  <span className="muted small mono"> {d.datasetId}</span>
                </button>
              </li>
            ))}
          </ul>
          <div className="dataset-detail">
            {detail?.dataset && (
              <DatasetDetail key={detail.dataset.datasetId} detail={detail} onEdit={() => setEditing(detail.dataset!)} onChanged={(text) => { setMessage(text); reloadDatasets(); void opened.reload(); }} />
            )}
            <LineagePanel datasetId={selected} events={events} loading={lineageLoading} />
          </div>
        </div>
      )}
    </div>
  );
}

// The dataset list is capped, so a new dataset's id is checked by reading that one id.
const datasetHolding: IdHolder = async (datasetId) => {
  const held = (await invoke<Detail | null>("get_catalog_dataset_detail", { datasetId }))?.dataset;
  return held ? held.name || datasetId : null;
};

function DatasetEditor({ dataset, auto, onDone }: { dataset: CatalogDataset | null; auto: boolean; onDone: (saved: boolean) => void }) {
  const [form, setForm] = useState({ name: dataset?.name ?? "", layer: dataset?.layer ?? "bronze", sinkUri: dataset?.sinkUri ?? "", owner: dataset?.owner ?? "", openTableFormat: dataset?.openTableFormat ?? "" });
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    const refused = datasetFormError(form);
    if (refused) return setError(refused);
    try {
      // An edited dataset keeps its id; a new one takes the first its name gives that is free.
      const datasetId = dataset?.datasetId ?? (await firstFreeId(newDatasetId(form.name.trim()), datasetHolding));
      await invoke("upsert_catalog_dataset", { dataset: datasetRecord(form, datasetId, dataset) });
      onDone(true);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const field = (key: keyof typeof form, label: string) => (
    <label key={key}>{label}<input value={form[key]} onChange={(e) => setForm({ ...form, [key]: e.target.value })} /></label>
  );
  return (
    <section className="catalog-editor form-area" aria-label="Dataset editor" data-mode={auto ? "auto" : "manual"}>
      <h3>{dataset ? `Edit ${dataset.name}` : "Register a dataset"}</h3>
      {field("name", "Name")}
      <label>Layer<select value={form.layer} onChange={(e) => setForm({ ...form, layer: e.target.value })}>{LAYERS.map((l) => <option key={l.id} value={l.id}>{l.id}</option>)}</select></label>
      {field("sinkUri", "Sink URI")}
      {field("owner", "Owner")}
      {field("openTableFormat", "Open table format")}
      {error && <p className="error-text" role="alert">{error}</p>}
      <div className="row-actions"><button className="primary" onClick={() => void save()}>Save</button><button onClick={() => onDone(false)}>Cancel</button></div>
    </section>
  );
}

function DatasetDetail({ detail, onEdit, onChanged }: { detail: Detail; onEdit: () => void; onChanged: (text: string) => void }) {
  const d = detail.dataset!;
  const [target, setTarget] = useState("");
  const [spec, setSpec] = useState<string | null>(null);
  const [publishing, setPublishing] = useState<Asset | null>(null);
  // Runs a command and says how it went; true when it succeeded.
  const act = async (name: string, args: Record<string, unknown>, done: string) => {
    try {
      await invoke(name, args);
      onChanged(done);
      return true;
    } catch (e) {
      onChanged(errorText(e));
      return false;
    }
  };
  const proposeMapping = async () => {
    // The source columns are the active engine's: columns read under one installed before the
    // answer came would be another engine's, so nothing is proposed from them.
    const sameEngine = sameEngineCheck();
    const schema = await safeInvoke<{ tables?: { name: string; columns?: { name: string }[] }[] }>("get_schema_info");
    if (!sameEngine()) return onChanged("The active engine changed while its columns were read; propose the mapping again.");
    const table = schema?.tables?.find((t) => t.name.toLowerCase() === d.name.toLowerCase());
    const built = mappingSpec({ source: d.datasetId, target: target.trim() || `${d.datasetId}_silver`, sourceColumns: table?.columns?.map((c) => c.name) ?? null });
    setSpec(JSON.stringify(built, null, 2));
    await act("enqueue_unified_proposal", { input: mappingProposal(built, Date.now()) }, "Mapping proposal sent for approval.");
  };
  return (
    <section className="dataset-card form-area" aria-label="Dataset detail">
      <div className="section-head"><h3>{d.name}</h3><button onClick={onEdit}>Edit</button><button className="danger" onClick={() => void act("delete_catalog_dataset", { datasetId: d.datasetId }, "Dataset deleted.")}>Delete</button></div>
      <p className="small mono">{d.datasetId} · {d.layer} · {d.sinkUri}</p>
      <h4>Assets</h4>
      <ul className="plain-list small">{(detail.assets ?? []).map((a) => <li key={a.asset_id}><span className="mono">{a.asset_id} · {a.table_format ?? ""} · {a.sink_uri ?? ""}</span> <button onClick={() => setPublishing(a)}>Publish…</button></li>)}{!detail.assets?.length && <li className="muted">None</li>}</ul>
      {publishing && <PublishAssetDialog asset={{ ...publishing, dataset_id: d.datasetId }} onClose={() => setPublishing(null)} />}
      <h4>Promotions</h4>
      <ul className="plain-list small">{(detail.promotions ?? []).map((p, i) => <li key={i}>{p.fromZone} → {p.toZone}{p.note ? ` · ${p.note}` : ""}</li>)}{!detail.promotions?.length && <li className="muted">None</li>}</ul>
      <h4>Snapshots</h4>
      <ul className="plain-list small">{(detail.snapshots ?? []).map((s) => <li key={s.snapshotId} className="mono">{s.snapshotId}{s.committedAtMs ? ` · ${new Date(s.committedAtMs).toLocaleString()}` : ""}</li>)}{!detail.snapshots?.length && <li className="muted">None</li>}</ul>
      <details>
        <summary>Promote, gate and map</summary>
        <PromotionForm datasetId={d.datasetId} layer={d.layer} promotions={detail.promotions ?? NO_PROMOTIONS} firstAssetId={detail.assets?.[0]?.asset_id ?? null} send={act} say={onChanged} />
        <div className="row">
          <input aria-label="Mapping target dataset" placeholder="Target dataset id" value={target} onChange={(e) => setTarget(e.target.value)} />
          <button onClick={() => void proposeMapping()}>Propose mapping</button>
        </div>
        {spec && <pre className="json-block mono small">{spec}</pre>}
      </details>
    </section>
  );
}
