// The settings dialog of a compute target, filled with its remembered settings. A failed
// configure call keeps the dialog open with its error; secrets typed here go to the command and
// to memory, never to storage.
import { useState } from "react";
import { invoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useMounted } from "../common/useMounted";
import type { Invoke } from "../ask/queryJob";
import { installEngine } from "../sources/activeConnection";
import { recordEpoch } from "../sources/sameEngine";
import { confirmDialog, dialogFor, dialogValues, noteInstall, targetLabel, type ComputeTarget } from "./computeTargets";

export function ComputeDialog({ kind, initial, onDone, onCancel }: { kind: string; initial?: Record<string, string>; onDone: (target: ComputeTarget) => void; onCancel: () => void }) {
  const spec = dialogFor(kind);
  const [values, setValues] = useState<Record<string, string>>(() => dialogValues(spec, initial));
  const { busy, error, setError, run } = useAction();
  const mounted = useMounted();

  const confirm = async () => {
    const done = confirmDialog(kind, values);
    if ("error" in done) return setError(done.error);
    await run(async () => {
      const target = { kind, label: targetLabel(kind), config: done.config };
      // A target with its own engine becomes the active engine for the whole page. Cancel (the
      // dialog gone) stops an install still waiting its turn; one already out is the record's,
      // but not the notebook's chosen target.
      if (done.command) {
        await installEngine(invoke as Invoke, done.command.name, done.command.args, { via: "configure", profileKey: null, label: target.label }, false, { cancelled: () => !mounted() });
        if (!mounted()) return;
        noteInstall(target, recordEpoch());
      }
      if (mounted()) onDone(target);
    });
  };

  return (
    <Dialog
      title={spec.title}
      className="compute-dialog form-area"
      onClose={onCancel}
      actions={
        <>
          <button onClick={onCancel}>Cancel</button>
          <button className="primary" onClick={() => void confirm()} disabled={busy}>{busy ? "Working…" : spec.confirm}</button>
        </>
      }
    >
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
    </Dialog>
  );
}
