// Snapshot history of published assets, loaded once per asset; two may be picked for a diff.
import { useEffect, useRef, useState } from "react";
import { invokeList } from "../pipelines/invokeList";
import { assetFormat, snapshotSummary, toggleSnapshot, type PublishedAsset, type Snapshot } from "./publishRules";

function when(s: Snapshot): string {
  const opts: Intl.DateTimeFormatOptions = { month: "short", day: "numeric", year: "numeric", hour: "2-digit", minute: "2-digit" };
  if (s.committedAtMs) return new Date(s.committedAtMs).toLocaleString("en-US", opts);
  return s.createdAt || "—";
}

interface Props {
  assets: PublishedAsset[];
  chosen: string | null;
  onChoose: (id: string) => void;
  onCount: (n: number) => void;
}

export function SnapshotsView({ assets, chosen, onChoose, onCount }: Props) {
  const cache = useRef(new Map<string, Snapshot[]>());
  const [, setVersion] = useState(0);
  const [selected, setSelected] = useState<string[]>([]);
  const asset = assets.find((a) => a.asset_id === chosen) ?? assets[0] ?? null;
  useEffect(() => {
    if (!asset || cache.current.has(asset.asset_id)) return;
    const id = asset.asset_id;
    void invokeList<Snapshot>("list_catalog_snapshots_for_asset", { assetId: id, limit: 50 }).then((s) => {
      cache.current.set(id, s);
      onCount([...cache.current.values()].reduce((n, l) => n + l.length, 0));
      setVersion((v) => v + 1);
    });
    setSelected([]);
  }, [asset, onCount]);
  if (!assets.length) return <p className="muted">No published assets yet.</p>;
  const snapshots = asset ? cache.current.get(asset.asset_id) : undefined;
  return (
    <div className="snapshots">
      <ul className="snapshot-assets" aria-label="Assets">
        {assets.map((a) => (
          <li key={a.asset_id}>
            <button type="button" aria-pressed={a === asset} onClick={() => onChoose(a.asset_id)}>
              <strong>{a.name || a.asset_id}</strong>
              <div className="small muted">{a.dataset_id} · {assetFormat(a)}</div>
            </button>
          </li>
        ))}
      </ul>
      <div>
        {!asset ? (
          <p className="muted">Pick an asset from the left to see its snapshots.</p>
        ) : !snapshots ? (
          <p className="muted">Loading snapshots…</p>
        ) : snapshots.length === 0 ? (
          <div className="empty-state"><strong>No snapshots recorded</strong><p className="small muted">Iceberg/Delta assets accumulate snapshots as pipelines commit.</p></div>
        ) : (
          <>
            <h3>{selected.length === 2 ? "Diff ready · 2 snapshots selected" : asset.name || asset.asset_id}</h3>
            <ol className="snapshot-list">
              {snapshots.map((s, i) => (
                <li key={s.snapshotId}>
                  <button type="button" aria-pressed={selected.includes(s.snapshotId)} onClick={() => setSelected((cur) => toggleSnapshot(cur, s.snapshotId))}>
                    <strong>#{snapshots.length - i}</strong> <span className="mono">{s.snapshotId}</span> <span className="small muted">{when(s)}</span>
                    <div className="small">{snapshotSummary(s.summaryJson)}</div>
                  </button>
                </li>
              ))}
            </ol>
          </>
        )}
      </div>
    </div>
  );
}
