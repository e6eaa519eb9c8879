// Published assets: format chips, search, cards with peek and lakehouse registration.
import { useState } from "react";
import { invoke } from "../bridge";
import { notifications } from "../notify/notificationQueue";
import { assetFormat, filterAssets, formatChips, isOpenTable, shortDate, shortSinkUri, type PublishedAsset } from "./publishRules";
import { PublishAssetDialog } from "./PublishAssetDialog";

export async function peekAsset(a: PublishedAsset) {
  const name = a.name || a.asset_id;
  try {
    const r = await (isOpenTable(a)
      ? invoke<{ rows?: unknown[]; row_count?: number }>("peek_open_table_published_asset", { assetId: a.asset_id, snapshotId: null, rowLimit: 200 })
      : invoke<{ rows?: unknown[]; row_count?: number }>("peek_published_parquet_asset", { assetId: a.asset_id, rowLimit: 200 }));
    const n = Array.isArray(r?.rows) ? r.rows.length : r?.row_count ?? "ok";
    notifications.notify(`Peeked ${name} — ${n} rows`, "success");
  } catch (e) {
    console.warn("peek failed:", e);
    notifications.notify(`Couldn't peek ${name}. Check the console.`, "error");
  }
}

export function AssetsView({ assets, onSnapshots }: { assets: PublishedAsset[]; onSnapshots: (assetId: string) => void }) {
  const [format, setFormat] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [publishing, setPublishing] = useState<PublishedAsset | null>(null);
  const shown = filterAssets(assets, format, query);
  if (!assets.length) {
    return (
      <div className="empty-state">
        <strong>No published assets yet</strong>
        <p className="muted small">Promote a curated dataset from Model → Catalog, or land a table in Wrangle, and it'll appear here.</p>
      </div>
    );
  }
  return (
    <div className="assets-view">
      <div className="row">
        <div className="chips">
          {[null, ...formatChips(assets)].map((f) => (
            <button key={f ?? "all"} type="button" className={`chip button${format === f ? " on" : ""}`} aria-pressed={format === f} onClick={() => setFormat(f)}>{f ?? "All formats"}</button>
          ))}
        </div>
        <input aria-label="Search assets" placeholder="Search assets" value={query} onChange={(e) => setQuery(e.target.value)} />
      </div>
      {shown.length === 0 ? (
        <div className="empty-state">
          <strong>No assets match the filter</strong>
          <p className="muted small">Switch to "All formats" or clear your search.</p>
        </div>
      ) : (
        <div className="asset-grid">
          {shown.map((a) => (
            <article key={a.asset_id} className="card asset-card" onClick={() => void peekAsset(a)}>
              <strong className="card-title">{a.name || a.asset_id}</strong>
              <span className="small muted">{a.dataset_id} · <span className="chip">{assetFormat(a).toUpperCase()}</span></span>
              <span className="small mono" title={a.sink_uri ?? ""}>{shortSinkUri(a.sink_uri)}</span>
              <div className="asset-meta">
                <span>Version v{a.version ?? 0}</span>
                <span>Schema {(a.schema_hash ?? "").slice(0, 7)}</span>
                {a.partition_spec_json && <span>Partitioned yes</span>}
                <span>Updated {shortDate(a.updated_at)}</span>
              </div>
              <div className="row-actions" onClick={(e) => e.stopPropagation()}>
                <button type="button" onClick={() => onSnapshots(a.asset_id)}>Snapshots</button>
                <button type="button" onClick={() => void peekAsset(a)}>Peek</button>
                <button type="button" onClick={() => setPublishing(a)}>Publish</button>
              </div>
            </article>
          ))}
        </div>
      )}
      {publishing && <PublishAssetDialog asset={publishing} onClose={() => setPublishing(null)} />}
    </div>
  );
}
