// Sources: the connectors to add and the saved connections of the workspace, each activated
// with its stored secret or opened in the connection dialog to enter one.
import { useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { useIdentity } from "../identity/IdentityContext";
import { QuickConnectDialog } from "./QuickConnectDialog";
import { CONNECTOR_LABELS, type Provider, type QuickForm } from "./quickForm";
import "./sources.css";

interface ConnectionProfile {
  profile_key: string;
  label: string;
  provider: string;
  public_config_json: string;
  has_secret: boolean;
  last_used_at?: string | null;
}

function parseConfig(text: string): Partial<QuickForm> {
  try {
    return JSON.parse(text) as Partial<QuickForm>;
  } catch {
    return {};
  }
}

export function SourcesScreen() {
  const { activeWorkspace } = useIdentity();
  const workspaceId = activeWorkspace?.id ?? null;
  const [profiles, setProfiles] = useState<ConnectionProfile[] | null>(null);
  const [dialog, setDialog] = useState<{ initial: Partial<QuickForm>; label: string | null } | null>(null);
  const [message, setMessage] = useState("");

  const reload = () => void safeInvoke<ConnectionProfile[]>("list_connection_profiles", workspaceId ? { workspaceId } : {}).then((p) => setProfiles(Array.isArray(p) ? p : []));
  useEffect(reload, [workspaceId]);

  const activate = async (p: ConnectionProfile) => {
    if (!p.has_secret) return setDialog({ initial: { ...parseConfig(p.public_config_json), provider: p.provider as Provider }, label: p.label });
    try {
      await invoke("activate_profile", { profileKey: p.profile_key });
      setMessage(`${p.label} is the active connection.`);
    } catch (e) {
      setMessage(errorText(e));
    }
  };

  return (
    <div className="sources-screen" data-phase="connect">
      <h2>Sources</h2>
      <section aria-label="Add a source">
        <h3>Add a source</h3>
        <div className="connector-gallery">
          {Object.entries(CONNECTOR_LABELS).map(([id, label]) => (
            <button key={id} type="button" className="connector" onClick={() => setDialog({ initial: { provider: id as Provider }, label: null })}>{label}</button>
          ))}
        </div>
      </section>
      <section aria-label="Saved connections">
        <h3>Saved connections</h3>
        {profiles === null ? <p className="muted">Loading connections…</p> : profiles.length === 0 ? <p className="muted">No connections saved yet.</p> : (
          <ul className="profile-list">
            {profiles.map((p) => (
              <li key={p.profile_key}>
                <strong>{p.label}</strong> <span className="chip">{p.provider}</span>
                <span className="muted small">{p.has_secret ? "Credentials in OS keychain" : "No credentials stored — click Connect to enter them"}</span>
                <button type="button" onClick={() => void activate(p)}>{p.has_secret ? "Set as active connection" : "Enter credentials and connect"}</button>
              </li>
            ))}
          </ul>
        )}
        {message && <p role="status">{message}</p>}
      </section>
      {dialog && <QuickConnectDialog workspaceId={workspaceId} initial={dialog.initial} profileLabel={dialog.label} onClose={() => setDialog(null)} onConnected={reload} />}
    </div>
  );
}
