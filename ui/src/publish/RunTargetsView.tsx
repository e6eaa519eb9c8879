// The configured run targets, the kinds on offer, and their editor.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { shortDate } from "./publishRules";
import { RunTargetEditor } from "./RunTargetEditor";
import { configSummary, RUN_TARGET_KINDS, runTargetKind, type RunTargetRow } from "./runTargetForm";

interface Props {
  targets: RunTargetRow[];
  adding: boolean;
  onAdding: (open: boolean) => void;
  onChanged: () => void;
  onError: (text: string) => void;
}

export function RunTargetsView({ targets, adding, onAdding, onChanged, onError }: Props) {
  const [editing, setEditing] = useState<RunTargetRow | null>(null);
  const [deleting, setDeleting] = useState<RunTargetRow | null>(null);
  const { busy, run } = useAction();
  const remove = async () => {
    if (!deleting) return;
    await run(
      () => invoke("delete_run_target", { runTargetId: deleting.run_target_id }),
      (e) => {
        onError(errorText(e));
        return "";
      },
    );
    setDeleting(null);
    onChanged();
  };
  return (
    <div className="run-targets">
      <div className="row">
        <strong className="grow">{targets.length} run target{targets.length === 1 ? "" : "s"} configured</strong>
        <button type="button" onClick={onChanged}>Refresh</button>
        <button type="button" className="primary" onClick={() => onAdding(true)}>Add target</button>
      </div>
      <div>
        <span className="small muted">Supported kinds</span>
        <div className="kind-chips">
          {RUN_TARGET_KINDS.map((k) => (
            <span key={k.kind} className="chip" title={k.blurb}>{k.label} · {targets.filter((t) => t.kind === k.kind).length}</span>
          ))}
        </div>
      </div>
      {targets.length === 0 ? (
        <div className="empty-state">
          <strong>No run targets yet</strong>
          <p className="muted small">Add a local target for dev, or a cloud target (Glue / EMR / Dataproc) for production runs.</p>
        </div>
      ) : (
        <div className="target-grid">
          {targets.map((t) => (
            <article key={t.run_target_id} className="card">
              <strong>{t.name}</strong>
              <span className="small mono">{t.run_target_id} · {t.kind}</span>
              <span className="small muted">{runTargetKind(t.kind).blurb}</span>
              <span className="small">{configSummary(t.config_json)}</span>
              <span className="small muted">Updated {shortDate(t.updated_at)}</span>
              <div className="row-actions">
                <button type="button" onClick={() => setEditing(t)}>Edit</button>
                <button type="button" className="danger" onClick={() => setDeleting(t)}>Delete</button>
              </div>
            </article>
          ))}
        </div>
      )}
      {(adding || editing) && (
        <RunTargetEditor
          existing={editing}
          onClose={() => {
            onAdding(false);
            setEditing(null);
          }}
          onSaved={() => {
            onAdding(false);
            setEditing(null);
            onChanged();
          }}
          onError={onError}
        />
      )}
      {deleting && (
        <Dialog
          title="Delete run target?"
          className="form-area"
          onClose={() => setDeleting(null)}
          actions={
            <>
              <button type="button" onClick={() => setDeleting(null)}>Cancel</button>
              <button type="button" className="danger" disabled={busy} onClick={() => void remove()}>{busy ? "Deleting…" : "Delete"}</button>
            </>
          }
        >
          <p>{deleting.name} ({deleting.run_target_id}) will be permanently deleted. Pipelines referencing this target will fail until re-configured.</p>
        </Dialog>
      )}
    </div>
  );
}
