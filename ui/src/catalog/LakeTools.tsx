// Two tools beside the dataset list: provisioning the lake layout (one dataset per zone) and the
// capabilities of the active engine.
import { useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../bridge";
import { sameEngineCheck, useRecordEpoch } from "../sources/sameEngine";
import { probeLines } from "../sources/ConnectionWizard";
import { provisionInput } from "./catalogDocs";

export function ProvisionLake({ onProvisioned }: { onProvisioned: () => void }) {
  const [form, setForm] = useState({ baseUri: "", datasetPrefix: "", zones: "" });
  const [busy, setBusy] = useState(false);
  const [out, setOut] = useState<{ text: string; ok: boolean } | null>(null);
  const provision = async () => {
    setBusy(true);
    try {
      await invoke("lake_provision", { input: provisionInput(form, Date.now()) });
      setOut({ text: "lake_provision completed — catalog refreshed.", ok: true });
      onProvisioned();
    } catch (e) {
      setOut({ text: errorText(e), ok: false });
    } finally {
      setBusy(false);
    }
  };
  const field = (key: keyof typeof form, label: string, placeholder: string) => (
    <label>{label}<input value={form[key]} placeholder={placeholder} onChange={(e) => setForm({ ...form, [key]: e.target.value })} /></label>
  );
  return (
    <details className="form-area">
      <summary>Provision lake layout</summary>
      {field("baseUri", "Base URI", "s3://bucket/lake")}
      {field("datasetPrefix", "Dataset prefix", "sales")}
      {field("zones", "Zones (comma-separated)", "bronze, silver, gold")}
      <div className="row-actions"><button disabled={busy || !form.baseUri.trim() || !form.datasetPrefix.trim()} onClick={() => void provision()}>{busy ? "Provisioning…" : "Provision"}</button></div>
      {out && <p className={out.ok ? "success-text" : "error-text"} role={out.ok ? "status" : "alert"}>{out.text}</p>}
    </details>
  );
}

export function EngineCapabilities() {
  const [lines, setLines] = useState<[string, boolean][] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const open = useRef(false);
  // Each probe and each engine the record names take a new turn; only the current one's answer shows.
  const turn = useRef(0);
  const probe = async () => {
    const mine = ++turn.current;
    const sameEngine = sameEngineCheck();
    const lands = () => mine === turn.current && sameEngine();
    try {
      setError(null);
      const answer = probeLines(await invoke("probe_connector_capabilities"));
      if (lands()) setLines(answer);
    } catch (e) {
      if (lands()) setError(errorText(e));
    }
  };
  // The capabilities shown are the active engine's: another engine clears them, and an open panel
  // asks the new one.
  const epoch = useRecordEpoch();
  useEffect(() => {
    turn.current++;
    setLines(null);
    setError(null);
    if (open.current) void probe();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [epoch]);
  return (
    <details
      className="form-area"
      onToggle={(e) => {
        open.current = (e.currentTarget as HTMLDetailsElement).open;
        if (open.current && !lines) void probe();
      }}
    >
      <summary>Active engine capabilities</summary>
      {error && <p className="error-text" role="alert">{error}</p>}
      {lines && (
        <ul className="plain-list small" aria-label="Engine capabilities">
          {lines.map(([name, on]) => <li key={name}>{on ? "✓" : "✗"} {name}</li>)}
          {!lines.length && <li className="muted">No capabilities reported.</li>}
        </ul>
      )}
      <div className="row-actions"><button onClick={() => void probe()}>Probe again</button></div>
    </details>
  );
}
