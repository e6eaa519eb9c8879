// The settings dialog of a compute target. A failed configure call keeps the dialog open with
// its error; secrets typed here go to the command and to memory, never to storage.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { confirmDialog, dialogFor, targetLabel, type ComputeTarget } from "./computeTargets";

export function ComputeDialog({ kind, onDone, onCancel }: { kind: string; onDone: (target: ComputeTarget) => void; onCancel: () => void }) {
  const spec = dialogFor(kind);
  const [values, setValues] = useState<Record<string, string>>(() => Object.fromEntries(spec.fields.map((f) => [f.key, f.initial ?? ""])));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    const done = confirmDialog(kind, values);
    if ("error" in done) return setError(done.error);
    setBusy(true);
    setError(null);
    try {
      if (done.command) await invoke(done.command.name, done.command.args);
      onDone({ kind, label: targetLabel(kind), config: done.config });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="dialog-backdrop">
      <div className="dialog compute-dialog form-area" role="dialog" aria-modal="true" aria-label={spec.title}>
        <div className="dialog-head"><h2>{spec.title}</h2></div>
        {spec.note && <p className="muted small">{spec.note}</p>}
        {spec.fields.map((f) => (
          <label key={f.key}>
            {f.label}
            {f.multiline ? (
              <textarea rows={f.secret ? 5 : 3} value={values[f.key]} placeholder={f.placeholder} onChange={(e) => setValues({ ...values, [f.key]: e.target.value })} autoComplete="off" spellCheck={false} />
            ) : (
              <input type={f.secret ? "password" : "text"} value={values[f.key]} placeholder={f.placeholder} onChange={(e) => setValues({ ...values, [f.key]: e.target.value })} autoComplete="off" />
            )}
          </label>
        ))}
        {error && <p className="error-text" role="alert">{error}</p>}
        <div className="dialog-actions">
          <button onClick={onCancel}>Cancel</button>
          <button className="primary" onClick={() => void confirm()} disabled={busy}>{busy ? "Working…" : spec.confirm}</button>
        </div>
      </div>
    </div>
  );
}
