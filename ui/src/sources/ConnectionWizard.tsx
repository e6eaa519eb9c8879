// The add-connection wizard: source kind, credentials, a capability probe, then a name and key.
import { useEffect, useState } from "react";
import type { Invoke } from "../ask/queryJob";
import { errorText, invoke, openDialog, safeInvoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import type { ConnectorDescriptor } from "./connectors";
import { wizardProfileKey } from "./profileKeys";
import { sameEngineCheck, useRecordEpoch } from "./sameEngine";
import { credentialsComplete, detectedValues, nameStepComplete, saveWizard, SecretNotStored, wizardFields, wizardKeyToSave, type WizardValues } from "./wizardForm";

const STEPS: [string, string][] = [
  ["Choose source kind", "Pick what you want to connect."],
  ["Credentials", "Enter host, auth, and options."],
  ["Test the connection", "We probe capabilities and validate config."],
  ["Name & tag", "Give it a label and save."],
];

export function probeLines(answer: unknown): [string, boolean][] {
  const caps = (answer as { capabilities?: unknown } | null)?.capabilities ?? answer;
  if (!caps || typeof caps !== "object") return [];
  return Object.entries(caps as Record<string, unknown>).filter(([, v]) => typeof v === "boolean").map(([k, v]) => [k.replace(/_/g, " "), v as boolean]);
}

export function ConnectionWizard({ connectors, connectorId, workspaceId, onClose, onSaved }: {
  connectors: ConnectorDescriptor[];
  connectorId?: string | null;
  workspaceId: string | null;
  onClose: () => void;
  onSaved: (profileKey: string) => void;
}) {
  const [step, setStep] = useState(connectorId ? 1 : 0);
  const [connector, setConnector] = useState(connectorId ?? connectors[0]?.id ?? "postgres");
  const [values, setValues] = useState<WizardValues>({});
  const [detected, setDetected] = useState(false);
  const [probe, setProbe] = useState<[string, boolean][] | string | null>(null);
  const [name, setName] = useState("");
  const [key, setKey] = useState("");
  const [keyEdited, setKeyEdited] = useState(false);
  const { busy, error: message, setError: setMessage, run } = useAction();
  const fields = wizardFields(connector);

  // The machine's own cloud credentials, when there are any, fill the public values.
  useEffect(() => {
    let live = true;
    setDetected(false);
    void safeInvoke("detect_cloud_credentials", { connectorId: connector }).then((answer) => {
      const found = detectedValues(answer);
      if (!live || !found) return;
      setDetected(true);
      setValues((v) => ({ ...v, ...found }));
    });
    return () => void (live = false);
  }, [connector]);

  const rename = (text: string) => {
    setName(text);
    if (!keyEdited) setKey(wizardProfileKey(text, connector, Date.now()));
  };

  // The probe answers for the active engine: another engine clears it, and an answer asked of the
  // engine before is dropped.
  const epoch = useRecordEpoch();
  useEffect(() => setProbe(null), [epoch]);
  const runProbe = async () => {
    const sameEngine = sameEngineCheck();
    try {
      const lines = probeLines(await invoke("probe_connector_capabilities"));
      if (sameEngine()) setProbe(lines.length ? lines : "Probe returned no data. Your credentials may be incorrect.");
    } catch (e) {
      if (sameEngine()) setProbe(errorText(e));
    }
  };

  // The key a save registered although the keychain refused its secret: the profile under it is
  // this wizard's own, so the next Save stores the secret under it again.
  const [registered, setRegistered] = useState<string | null>(null);
  const save = async () => {
    if (!workspaceId) return setMessage("Choose a workspace before saving a connection.");
    await run(
      async () => {
        const profileKey = registered === key ? key : await wizardKeyToSave(invoke as Invoke, workspaceId, key, keyEdited);
        setKey(profileKey);
        try {
          await saveWizard(invoke as Invoke, { workspaceId, connectorId: connector, displayName: name, profileKey, values, useDetected: detected });
        } catch (e) {
          if (e instanceof SecretNotStored) setRegistered(profileKey);
          throw e;
        }
        onSaved(profileKey);
      },
      (e) => errorText(e) || "Register failed. Check the console for details.",
    );
  };

  const canGoOn = step === 0 ? !!connector : step === 1 ? credentialsComplete(connector, values, detected) : step === 2 ? true : nameStepComplete(name, key);
  const first = connectorId ? 1 : 0;
  const set = (id: string, value: string) => setValues((v) => ({ ...v, [id]: value }));

  return (
    <Dialog
      title="Add connection"
      className="wizard form-area"
      onClose={onClose}
      actions={
        <>
          <button type="button" onClick={onClose}>Cancel</button>
          {step > first && <button type="button" onClick={() => setStep(step - 1)}>Back</button>}
          {step < 3 ? (
            <button type="button" className="primary" disabled={!canGoOn} onClick={() => setStep(step + 1)}>Next</button>
          ) : (
            <button type="button" className="primary" disabled={!canGoOn || busy} onClick={() => void save()}>Save</button>
          )}
        </>
      }
    >
      <ol className="wizard-steps">
        {STEPS.slice(first).map(([title], i) => <li key={title} className={i + first === step ? "current" : ""}>{title}</li>)}
      </ol>
      <p className="muted">{STEPS[step][1]}</p>
      {step === 0 && (
        <div className="connector-gallery" role="radiogroup" aria-label="Source kind">
          {connectors.map((c) => (
            <button key={c.id} type="button" role="radio" aria-checked={c.id === connector} className={`connector ${c.id === connector ? "chosen" : ""}`} onClick={() => setConnector(c.id)}>
              <strong>{c.label}</strong>
              <span className="muted small">{c.description}</span>
            </button>
          ))}
        </div>
      )}
      {step === 1 && (
        <div className="wizard-fields">
          {detected && <p className="chip ok">Using the credentials found on this machine.</p>}
          {fields.map((f) => (detected && f.secret ? null : (
            <label key={f.id}>
              {f.label}{f.required ? " *" : ""}
              {f.kind === "textarea" ? (
                <textarea value={values[f.id] ?? ""} onChange={(e) => set(f.id, e.target.value)} rows={4} />
              ) : (
                <span className="row">
                  <input
                    type={f.kind === "password" ? "password" : f.kind === "number" ? "number" : "text"}
                    autoComplete={f.secret ? "off" : undefined}
                    value={values[f.id] ?? ""}
                    onChange={(e) => set(f.id, e.target.value)}
                  />
                  {f.kind === "path" && (
                    <button type="button" onClick={() => void openDialog({ directory: true, title: f.label }).then((p) => typeof p === "string" && set(f.id, p)).catch(() => {})}>Browse…</button>
                  )}
                </span>
              )}
              {f.hint && <span className="muted small">{f.hint}</span>}
            </label>
          )))}
        </div>
      )}
      {step === 2 && (
        <div>
          <button type="button" onClick={() => void runProbe()}>Run probe</button>
          {typeof probe === "string" && <p role="status">{probe}</p>}
          {Array.isArray(probe) && (
            <ul className="probe-list">
              {probe.map(([label, yes]) => <li key={label}>{label}: <strong>{yes ? "yes" : "no"}</strong></li>)}
            </ul>
          )}
        </div>
      )}
      {step === 3 && (
        <div className="wizard-fields">
          <label>
            Display name *
            <input value={name} onChange={(e) => rename(e.target.value)} />
          </label>
          <label>
            Profile key *
            <input
              value={key}
              onChange={(e) => {
                setKey(e.target.value);
                setKeyEdited(true);
              }}
            />
            <span className="muted small">Lowercase letters, numbers, underscores. Used by pipelines and the NL planner.</span>
          </label>
        </div>
      )}
      {message && <p className="error-text" role="alert">{message}</p>}
    </Dialog>
  );
}
