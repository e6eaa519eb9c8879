// "Add run target" / "Edit — {name}": a form per kind over the configuration JSON. Stored
// secrets never come back to the page; a secret left empty keeps the stored value.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { asList } from "../common/asList";
import { Dialog } from "../common/Dialog";
import { holderIn, newRecordId } from "../common/freeId";
import { useAction } from "../common/useAction";
import { CONFIG_FIELDS, configFromFields, configToSave, derivedTargetId, editStart, hasForm, RUN_TARGET_KINDS, runTargetKind, type RunTargetRow } from "./runTargetForm";

// A new target's id, checked against the stored targets (as many as the store lists at once).
async function newTargetId(id: string, typedByHand: boolean): Promise<string> {
  const targets = asList<RunTargetRow>(await invoke("list_run_targets", { limit: 500 }));
  return newRecordId(id, typedByHand, holderIn(targets, (t) => t.run_target_id, (t) => t.name));
}

interface Props {
  existing: RunTargetRow | null;
  onClose: () => void;
  onSaved: () => void;
  onError: (text: string) => void;
}

export function RunTargetEditor({ existing, onClose, onSaved, onError }: Props) {
  const start = existing ? editStart(existing) : { fields: {}, json: "{}" };
  const [kind, setKind] = useState(existing?.kind ?? "gcp_dataproc");
  const [name, setName] = useState(existing?.name ?? "");
  const [id, setId] = useState(existing?.run_target_id ?? "");
  const [idEdited, setIdEdited] = useState(!!existing);
  const [fields, setFields] = useState<Record<string, string>>(start.fields);
  const [json, setJson] = useState(start.json);
  const [showJson, setShowJson] = useState(false);
  const { busy, error, setError, run } = useAction();
  const [now] = useState(() => Date.now());
  const form = CONFIG_FIELDS[kind] ?? [];
  const targetId = id.trim() || derivedTargetId(name, kind, now);

  const changeKind = (k: string) => {
    setKind(k);
    setFields({});
    setJson("{}");
  };
  const changeField = (key: string, value: string) => {
    const next = { ...fields, [key]: value };
    setFields(next);
    setJson(configFromFields(next));
  };
  const save = async () => {
    const config = configToSave(json);
    if (config === null) return setError("Config JSON is not valid.");
    await run(async () => {
      // An edited target keeps its id; a new one's is checked, and the id taken is the one shown.
      const runTargetId = existing ? targetId : await newTargetId(targetId, idEdited && id.trim() !== "");
      setId(runTargetId);
      try {
        // A new target's id is refused by the back end too when another target holds it (the list
        // read here stops at 500).
        await invoke("upsert_run_target", { runTargetId, kind, name: name.trim(), configJson: config, create: !existing });
      } catch (e) {
        onError(errorText(e));
        throw new Error("Save failed.");
      }
      onSaved();
    });
  };

  return (
    <Dialog
      title={existing ? `Edit — ${existing.name}` : "Add run target"}
      className="form-area target-editor"
      onClose={onClose}
      closeButton={{ text: "Cancel" }}
      actions={
        <button type="button" className="primary" disabled={busy || !name.trim()} onClick={() => void save()}>
          {busy ? "Saving…" : existing ? "Save changes" : "Save run target"}
        </button>
      }
    >
      {existing ? (
        <p className="small mono">{existing.run_target_id} · {existing.kind}</p>
      ) : (
        <>
          <p className="small muted">Connect a compute engine for pipeline execution.</p>
          <label>
            Kind
            <select value={kind} onChange={(e) => changeKind(e.target.value)}>
              {RUN_TARGET_KINDS.map((k) => <option key={k.kind} value={k.kind}>{k.label}</option>)}
            </select>
            <span className="small muted">{runTargetKind(kind).blurb}</span>
          </label>
        </>
      )}
      <label>
        Name
        <input value={name} placeholder="Analytics · prod" onChange={(e) => {
          setName(e.target.value);
          if (!idEdited) setId(derivedTargetId(e.target.value, kind, now));
        }} />
      </label>
      {!existing && (
        <label>
          Target id
          <input value={id} placeholder="rt_analytics_prod" onChange={(e) => {
            setId(e.target.value);
            setIdEdited(true);
          }} />
        </label>
      )}
      {hasForm(kind) ? (
        <fieldset className="wizard-fields">
          <legend>Configuration</legend>
          {form.map((f) => (
            <label key={f.key}>
              {f.label}{f.required ? " *" : ""}
              <input
                type={f.secret ? "password" : "text"}
                autoComplete="off"
                value={fields[f.key] ?? ""}
                placeholder={f.secret && existing ? "Leave empty to keep the stored value" : f.placeholder}
                onChange={(e) => changeField(f.key, e.target.value)}
              />
            </label>
          ))}
          <button type="button" className="link" onClick={() => setShowJson((s) => !s)}>{showJson ? "Hide raw JSON" : "Edit raw JSON"}</button>
        </fieldset>
      ) : null}
      {(!hasForm(kind) || showJson) && (
        <label>
          Config JSON
          <textarea className="mono code-field" rows={8} value={json} onChange={(e) => setJson(e.target.value)} />
        </label>
      )}
      {error && <p className="error-text small" role="alert">{error}</p>}
    </Dialog>
  );
}
