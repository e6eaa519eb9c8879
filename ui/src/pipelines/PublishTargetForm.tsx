// The publish target of the Settings tab: where a succeeded run registers its output.
import { useEffect, useState } from "react";
import { errorText, invoke } from "../bridge";
import { FORMAT_CHIP, readPublishTarget, writePublishTarget, type PublishTarget, type TableFormat } from "./stepRules";

export interface CatalogConfig {
  config_id?: string;
  name: string;
  kind?: string;
}

// The workspace's lakehouse catalog configs: null while loading, none (and the error) on failure.
export function useCatalogConfigs(): { configs: CatalogConfig[] | null; error: string } {
  const [configs, setConfigs] = useState<CatalogConfig[] | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    invoke<CatalogConfig[]>("list_lakehouse_catalog_configs", { workspaceId: "default" }).then(
      (c) => setConfigs(Array.isArray(c) ? c : []),
      (e) => {
        setError(errorText(e));
        setConfigs([]);
      },
    );
  }, []);
  return { configs, error };
}

export function PublishTargetForm({ text, onEdit }: { text: string; onEdit: (text: string) => void }) {
  const { configs, error } = useCatalogConfigs();
  const target = readPublishTarget(text);
  const set = (next: PublishTarget | null) => onEdit(writePublishTarget(text, next));
  const change = (fields: Partial<PublishTarget>) => target && set({ ...target, ...fields });
  const missing = target && configs && target.catalog_config_name && !configs.some((c) => c.name === target.catalog_config_name);

  return (
    <section className="publish-target form-area">
      <div className="row">
        <h3 className="grow">Publish target</h3>
        <label className="check">
          <input type="checkbox" checked={!!target} onChange={(e) => set(e.target.checked ? { catalog_config_name: configs?.[0]?.name ?? "", catalog: "", database: "", table: "", format: "iceberg" } : null)} />
          {target ? "Enabled" : "Disabled"}
        </label>
      </div>
      <p className="small muted">When the pipeline succeeds, register its output in a lakehouse catalog. Manage catalog configs in Settings → Lakehouse.</p>
      {error && <p className="error-text small">{error}</p>}
      {configs === null ? (
        <p className="small muted">Loading catalog configs…</p>
      ) : configs.length === 0 ? (
        <p className="small muted">No lakehouse catalog configs yet. Add one in Settings → Lakehouse before enabling publish here.</p>
      ) : null}
      {target && (
        <>
          <label>
            Catalog config
            <select value={target.catalog_config_name} onChange={(e) => change({ catalog_config_name: e.target.value })}>
              {missing && <option value={target.catalog_config_name}>{target.catalog_config_name}</option>}
              {(configs ?? []).map((c) => <option key={c.name} value={c.name}>{c.name}{c.kind ? ` (${c.kind})` : ""}</option>)}
            </select>
          </label>
          {missing && <p className="small warn-text">Catalog config <code>{target.catalog_config_name}</code> is no longer in this workspace. Pick a different one or recreate it in Settings.</p>}
          <label>Catalog (optional)<input value={target.catalog} onChange={(e) => change({ catalog: e.target.value })} /><span className="small muted">Glue ignores this; Unity uses it as the metastore catalog.</span></label>
          <label>Database / schema<input required value={target.database} onChange={(e) => change({ database: e.target.value })} /></label>
          <label>Table<input required value={target.table} onChange={(e) => change({ table: e.target.value })} /></label>
          <label>
            Format
            <select value={target.format} onChange={(e) => change({ format: e.target.value as TableFormat })}>
              <option value="iceberg">Iceberg</option>
              <option value="delta">Delta</option>
              <option value="parquet">Parquet</option>
            </select>
            <span className="chip">{FORMAT_CHIP[target.format]}</span>
          </label>
          <label>
            Metadata pointer override (optional)
            <input value={target.metadata_pointer ?? ""} onChange={(e) => change({ metadata_pointer: e.target.value })} />
            <span className="small muted">Leave blank to auto-discover. Set when your pipeline emits a sidecar pointer or you need a non-default location.</span>
          </label>
          <p className="small muted">
            Reads the dataset's storage URI from <code>target_dataset_id</code> at run time. Failures don't fail the run — they log a <code>publish_failed</code> event you can retry from the asset page.
          </p>
        </>
      )}
    </section>
  );
}
