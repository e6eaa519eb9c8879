// "Publish {name} to lakehouse": registers an asset in a configured lakehouse catalog.
import { useState } from "react";
import { invoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useCatalogConfigs } from "../pipelines/PublishTargetForm";
import { asFormat } from "../pipelines/stepRules";
import { canRegister, registrationSpec, type LakeFormat, type PublishedAsset } from "./publishRules";

const FORMAT_CHIP: Record<LakeFormat, string> = { iceberg: "metadata pointer required", delta: "auto-fills _delta_log", parquet: "uses storage directory" };

export function PublishAssetDialog({ asset, onClose }: { asset: PublishedAsset; onClose: () => void }) {
  const name = asset.name || asset.asset_id;
  const { configs, error: loadError } = useCatalogConfigs();
  // The first config until one is picked.
  const [picked, setConfig] = useState<string | null>();
  const config = picked === undefined ? configs?.[0]?.name ?? null : picked;
  const [catalog, setCatalog] = useState("");
  const [database, setDatabase] = useState("");
  const [table, setTable] = useState(name);
  const [format, setFormat] = useState<LakeFormat>(asFormat((asset.table_format ?? "").toLowerCase()));
  const [pointer, setPointer] = useState(asset.metadata_pointer ?? "");
  const [result, setResult] = useState("");
  const { busy, error, run } = useAction();

  const input = { catalog, database, table, format, pointer, sinkUri: asset.sink_uri ?? "" };
  const publish = () =>
    run(async () => {
      const spec = registrationSpec(input);
      const r = await invoke<{ metadata_pointer?: string; version_token?: string }>("publish_to_lakehouse_via_named_config", { request: { workspace_id: "default", catalog_config_name: config, spec } });
      setResult(`Registered ${spec.id.catalog}.${spec.id.database}.${spec.id.table} → ${r?.metadata_pointer ?? spec.metadata_pointer}${r?.version_token ? ` (version ${r.version_token})` : ""}`);
    });
  return (
    <Dialog
      title={`Publish ${name} to lakehouse`}
      className="form-area target-editor"
      onClose={onClose}
      actions={
        <>
          <button type="button" onClick={onClose}>{result ? "Close" : "Cancel"}</button>
          <button type="button" className="primary" disabled={busy || !canRegister(input, config)} onClick={() => void publish()}>Publish</button>
        </>
      }
    >
      {loadError && <p className="error-text small">{loadError}</p>}
      {configs && configs.length === 0 && !loadError && <p className="small muted">No lakehouse catalog configs in this workspace. Add one in Settings → Lakehouse first.</p>}
      <p className="small">Storage URI: <span className="mono">{asset.sink_uri}</span></p>
      <label>
        Catalog config
        <select value={config ?? ""} onChange={(e) => setConfig(e.target.value || null)}>
          {(configs ?? []).map((c) => <option key={c.name} value={c.name}>{c.name}{c.kind ? ` (${c.kind})` : ""}</option>)}
        </select>
      </label>
      <label>Catalog (optional)<input value={catalog} onChange={(e) => setCatalog(e.target.value)} /><span className="small muted">Glue ignores this; Unity uses it as metastore catalog.</span></label>
      <label>Database / schema<input required value={database} onChange={(e) => setDatabase(e.target.value)} /></label>
      <label>Table<input required value={table} onChange={(e) => setTable(e.target.value)} /></label>
      <label>
        Format
        <select value={format} onChange={(e) => setFormat(e.target.value as LakeFormat)}>
          <option value="iceberg">Iceberg</option><option value="delta">Delta</option><option value="parquet">Parquet</option>
        </select>
        <span className="chip">{FORMAT_CHIP[format]}</span>
      </label>
      <label>
        {format === "iceberg" ? "Metadata pointer (required)" : "Metadata pointer (optional override)"}
        <input value={pointer} placeholder={format === "iceberg" ? "e.g., s3://bucket/orders/metadata/v0042.metadata.json" : "Leave blank to use the format's convention."} onChange={(e) => setPointer(e.target.value)} />
      </label>
      {result && <p className="ok small">{result}</p>}
      {error && <p className="error-text small" role="alert">{error}</p>}
    </Dialog>
  );
}
