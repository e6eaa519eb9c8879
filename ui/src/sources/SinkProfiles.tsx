// Sources' sink profiles: the stored ones with the default preselected, and a form that saves a
// new default profile.
import { useEffect, useState } from "react";
import { errorText, invoke } from "../bridge";
import { asList } from "../common/asList";
import { useLoader } from "../common/useLoader";
import { defaultSinkProfile } from "../startup/startupReads";
import { EMPTY_SINK_FORM, sinkFormReady, sinkProfileInput, type SinkForm, type SinkProfile } from "./sinkProfiles";

const NO_PROFILES: SinkProfile[] = [];
// The store's most: a save checks its id against every profile, not only the ones shown.
const EVERY_PROFILE = 1000;
const readProfiles = (limit: number) => invoke("list_sink_profiles", { limit }).then(asList<SinkProfile>);

export function SinkProfiles() {
  const listing = useLoader(() => readProfiles(300));
  const profiles = listing.data ?? NO_PROFILES;
  const [picked, setPicked] = useState<string | null>(null);
  const [form, setForm] = useState<SinkForm>(EMPTY_SINK_FORM);
  const [message, setMessage] = useState<string | null>(null);

  // Each read preselects the default profile.
  useEffect(() => setPicked(defaultSinkProfile(profiles)?.profileId ?? null), [profiles]);
  const shown = profiles.find((p) => p.profileId === picked) ?? null;

  const save = async () => {
    try {
      // The list shown may not be read yet, or its read may have failed: the id is checked against
      // a fresh read, and a failed read stops the save.
      const profile = await sinkProfileInput(form, await readProfiles(EVERY_PROFILE));
      const row = await invoke<SinkProfile>("upsert_sink_profile", { profile });
      setMessage(`Saved ${row?.name ?? form.name.trim()} as the default sink profile.`);
      setForm(EMPTY_SINK_FORM);
      await listing.reload();
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  const field = (key: keyof SinkForm, label: string, placeholder: string) => (
    <label key={key}>
      {label}
      <input value={form[key]} placeholder={placeholder} onChange={(e) => setForm({ ...form, [key]: e.target.value })} />
    </label>
  );

  return (
    <section aria-labelledby="sinks-title" className="sink-profiles">
      <h3 id="sinks-title">Sink profiles</h3>
      <p className="muted small">Where materialized data lands. Keep keys out of these prefixes: credentials belong in the OS keychain.</p>
      {listing.error && <p className="error-text" role="alert">{listing.error}</p>}
      {profiles.length === 0 ? (
        <p className="muted small">No sink profiles yet.</p>
      ) : (
        <div className="row">
          <label>
            Sink profile
            <select value={picked ?? ""} onChange={(e) => setPicked(e.target.value)}>
              {profiles.map((p) => <option key={p.profileId} value={p.profileId}>{p.name}{p.isDefault ? " (default)" : ""}</option>)}
            </select>
          </label>
          {shown && <span className="muted small mono">landing {shown.landingPrefix} · curated {shown.curatedPrefix}</span>}
        </div>
      )}
      <div className="row">
        {field("name", "Name", "Lake")}
        {field("landingPrefix", "Landing prefix", "s3://bucket/landing/")}
        {field("curatedPrefix", "Curated prefix", "s3://bucket/curated/")}
        <button type="button" disabled={!sinkFormReady(form)} onClick={() => void save()}>Save sink profile</button>
      </div>
      {message && <p role="status">{message}</p>}
    </section>
  );
}
