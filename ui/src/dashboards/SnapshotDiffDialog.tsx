import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { asList } from "../common/asList";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useLoader } from "../common/useLoader";
import { snapshotDiff, snapshotLabel, type SnapshotRow } from "./dashboardPayloads";

function SnapshotPick({ label, value, onChange, snapshots }: { label: string; value: string; onChange: (id: string) => void; snapshots: SnapshotRow[] }) {
  return (
    <label>
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {snapshots.map((s) => <option key={s.snapshot_id} value={s.snapshot_id}>{snapshotLabel(s)}</option>)}
      </select>
    </label>
  );
}

const NO_SNAPSHOTS: SnapshotRow[] = [];

// "Compare layout snapshots": a read-only line diff of two approved snapshots' configurations.
export function SnapshotDiffDialog({ onClose }: { onClose: () => void }) {
  const [before, setBefore] = useState("");
  const [after, setAfter] = useState("");
  const { busy: working, error, setError, run } = useAction();
  const [lines, setLines] = useState<string[] | null>(null);

  // The list's failure and the diff's share one line: a new diff or refresh clears the other's.
  const listing = useLoader(() => invoke("list_layout_snapshots", { limit: 80 }).then(asList<SnapshotRow>));
  const snapshots = listing.data ?? NO_SNAPSHOTS;
  // Until one is picked, the newest snapshot is compared against the one before it.
  useEffect(() => {
    setBefore((b) => b || snapshots[1]?.snapshot_id || snapshots[0]?.snapshot_id || "");
    setAfter((a) => a || snapshots[0]?.snapshot_id || "");
  }, [snapshots]);
  const shownError = error || listing.error;
  const refresh = () => {
    setError("");
    void listing.reload();
  };

  const diff = async () => {
    setLines(null);
    listing.setError(null);
    if (!before || !after || before === after) return setError("Pick two different snapshot ids.");
    await run(async () => {
      const [a, b] = await Promise.all([before, after].map((snapshotId) => invoke<SnapshotRow | null>("get_layout_snapshot", { snapshotId })));
      if (!a?.configuration || !b?.configuration) setError("One or both snapshots were not found.");
      else setLines(snapshotDiff(a.configuration, b.configuration));
    });
  };

  return (
    <Dialog title="Compare layout snapshots" className="form-area snapshot-diff" onClose={onClose} closeOnBackdrop closeButton={{ text: "Close", className: "ghost" }}>
      <p className="muted small">Read-only diff of persisted <strong>configuration</strong> JSON between two immutable snapshots (M4.1 saved views / diff mode).</p>
      {shownError && <p className="error-text" role="alert">{shownError}</p>}
      {snapshots.length === 0 ? (
        <p className="muted">No snapshots yet — approve a dashboard_spec proposal first.</p>
      ) : (
        <div className="row">
          <SnapshotPick label="Before" value={before} onChange={setBefore} snapshots={snapshots} />
          <SnapshotPick label="After" value={after} onChange={setAfter} snapshots={snapshots} />
        </div>
      )}
      <div className="row-actions">
        <button type="button" className="primary" disabled={working} onClick={() => void diff()}>{working ? "Working…" : "Diff"}</button>
        <button type="button" onClick={refresh}>Refresh list</button>
      </div>
      {lines && (
        <pre className="diff-view mono small" aria-label="Snapshot diff">
          {lines.map((l, i) => <span key={i} className={l[0] === "-" ? "del" : l[0] === "+" ? "add" : undefined}>{l}{"\n"}</span>)}
        </pre>
      )}
    </Dialog>
  );
}
