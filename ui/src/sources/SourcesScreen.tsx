// Sources: the connectors to add (quick dialog or wizard), a local folder to mount, and the
// workspace's saved connections, each opened to activate, rename or forget it.
import { useCallback, useEffect, useState } from "react";
import type { Invoke } from "../ask/queryJob";
import { emitPageEvent, errorText, invoke, loadErrorText, openDialog } from "../bridge";
import { useIdentity } from "../identity/IdentityContext";
import { useStore } from "../common/useStore";
import { useWorking } from "../common/useWorking";
import { activateProfile, activeConnection, installEngine, profileKeyHere } from "./activeConnection";
import { asProfiles, configSummary, hasSecret, providerChip, renameProfile, publicConfigOf, usedAgo, type ConnectionProfile } from "./connectionList";
import { noteProfilesChanged, profileChanges } from "./profileChanges";
import ConnectionsOverlay from "./ConnectionsOverlay";
import { ConnectionWizard } from "./ConnectionWizard";
import { QuickConnectDialog } from "./QuickConnectDialog";
import { SinkProfiles } from "./SinkProfiles";
import { CONNECTOR_LABELS, type Provider, type QuickForm } from "./quickForm";
import { useConnectors } from "./useConnectors";
import "./sources.css";

type Dialog = { kind: "quick"; initial: Partial<QuickForm>; label: string | null } | { kind: "wizard"; connectorId: string | null } | { kind: "manager" } | null;

const quickable = (id: string): id is Provider => id in CONNECTOR_LABELS;

export function SourcesScreen() {
  const { activeWorkspace } = useIdentity();
  const workspaceId = activeWorkspace?.id ?? null;
  const connectors = useConnectors();
  const activeKey = profileKeyHere(useStore(activeConnection));
  const [profiles, setProfiles] = useState<ConnectionProfile[] | null>(null);
  const [loadError, setLoadError] = useState("");
  const [open, setOpen] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [message, setMessage] = useState("");
  const [folder, setFolder] = useState("");
  const [renameText, setRenameText] = useState<string | null>(null);
  const [ask, setAsk] = useState("");
  const { working, run } = useWorking();
  // Changes made elsewhere (a rename in the title bar's connection manager) are read again too.
  const changes = useStore(profileChanges);

  const reload = useCallback(() => {
    invoke("list_connection_profiles", workspaceId ? { workspaceId } : {}).then(
      (p) => {
        setProfiles(asProfiles(p));
        setLoadError("");
      },
      (e) => {
        setProfiles([]);
        setLoadError(loadErrorText("list_connection_profiles", e));
      },
    );
  }, [workspaceId]);
  useEffect(reload, [reload, changes]);

  const openProfile = profiles?.find((p) => p.profile_key === open) ?? null;
  const quickFor = (p: ConnectionProfile) => setDialog({ kind: "quick", initial: { ...(publicConfigOf(p) as Partial<QuickForm>), provider: p.provider as Provider }, label: p.label });

  const activate = async (p: ConnectionProfile) => {
    if (!hasSecret(p)) return quickFor(p);
    // The last outcome is not shown beside the new ask while it waits its turn.
    setMessage("");
    await run(p.profile_key, async () => {
      try {
        await activateProfile(invoke as Invoke, p.profile_key, p.label, true, { workspaceId: p.workspace_id ?? workspaceId });
        setMessage(`${p.label} is the active connection.`);
      } catch (e) {
        setMessage(errorText(e));
      }
    });
  };

  const mount = async () => {
    const path = folder.trim();
    if (!path || working) return;
    setMessage("");
    await run("mount", async () => {
      try {
        const tables = await installEngine<string[]>(invoke as Invoke, "configure_local_engine", { path }, { via: "configure", profileKey: null, label: path }, true);
        setMessage(`Mounted ${Array.isArray(tables) ? tables.length : 0} table(s) from ${path}.`);
      } catch (e) {
        setMessage(errorText(e));
      }
    });
  };
  const activateText = (p: ConnectionProfile, idle: string) => (working === p.profile_key ? "Activating…" : hasSecret(p) ? idle : "Enter credentials and connect");

  const rename = async (p: ConnectionProfile, text: string) => {
    setRenameText(null);
    try {
      await renameProfile(invoke, p, text, workspaceId);
    } catch (e) {
      setMessage(errorText(e));
    }
  };

  const forget = async (p: ConnectionProfile) => {
    try {
      await invoke("forget_connection_profile", { profileKey: p.profile_key, workspaceId: p.workspace_id ?? workspaceId });
      if (open === p.profile_key) setOpen(null);
      noteProfilesChanged();
    } catch (e) {
      setMessage(errorText(e));
    }
  };

  const sendAsk = () => {
    const text = ask.trim();
    if (!text) return;
    const prefix = openProfile ? `[${openProfile.provider}: ${openProfile.label}]` : `[${profiles?.length ?? 0} connections]`;
    emitPageEvent("zolan:ambient-ask", { prompt: `${prefix} ${text}`, stage: "connect" });
    setAsk("");
  };

  const now = Date.now();
  return (
    <div className="sources-screen form-area" data-phase="connect">
      <header className="screen-head">
        <h2>Sources</h2>
        <button type="button" onClick={() => setDialog({ kind: "manager" })}>Connection Manager</button>
        <button type="button" className="primary" onClick={() => setDialog({ kind: "wizard", connectorId: null })}>Add connection</button>
      </header>
      {openProfile ? (
        <section className="profile-detail" aria-label="Connection">
          <button type="button" className="ghost" onClick={() => setOpen(null)}>‹ All sources</button>
          {renameText !== null ? (
            <input aria-label="Connection name" autoFocus value={renameText} onChange={(e) => setRenameText(e.target.value)} onKeyDown={(e) => {
              if (e.key === "Enter") void rename(openProfile, renameText);
              if (e.key === "Escape") setRenameText(null);
            }} />
          ) : (
            <h3>{openProfile.label}</h3>
          )}
          <p><span className="chip">{providerChip(openProfile.provider)}</span> <span className="muted">{configSummary(openProfile)} · {usedAgo(openProfile.last_used_at, now)}</span></p>
          <p className="muted small">{hasSecret(openProfile) ? "Credentials in OS keychain" : "No credentials stored — click Connect to enter them"}</p>
          <div className="row-actions">
            <button type="button" className="primary" disabled={working !== null} onClick={() => void activate(openProfile)}>{activateText(openProfile, "Activate")}</button>
            <button type="button" onClick={() => setRenameText(openProfile.label)}>Rename</button>
            <button type="button" onClick={() => quickFor(openProfile)}>Edit connection settings &amp; credentials</button>
            <button type="button" className="danger" onClick={() => void forget(openProfile)}>Forget</button>
          </div>
        </section>
      ) : (
        <>
          <section aria-labelledby="gallery-title">
            <h3 id="gallery-title">Add a source</h3>
            {connectors.fallbackReason && <p className="muted small">Showing the built-in connector list ({connectors.fallbackReason}).</p>}
            <div className="connector-gallery">
              {connectors.list.map((c) => (
                <div key={c.id} className="connector-card">
                  <button type="button" className="connector" onClick={() => (quickable(c.id) ? setDialog({ kind: "quick", initial: { provider: c.id }, label: null }) : setDialog({ kind: "wizard", connectorId: c.id }))}>
                    <strong>{c.label}</strong>
                    <span className="muted small">{c.category} · {c.description}</span>
                  </button>
                  <button type="button" className="ghost small" aria-label={`Set up ${c.label} step by step`} onClick={() => setDialog({ kind: "wizard", connectorId: c.id })}>Step by step</button>
                </div>
              ))}
            </div>
          </section>
          <section aria-labelledby="local-title" className="local-mount">
            <h3 id="local-title">Mount Local Data Volume</h3>
            <p className="muted small">CSV, Parquet, JSON and Excel files under a folder become tables.</p>
            <div className="row">
              <input aria-label="Folder or file path" placeholder="/path/to/data" value={folder} onChange={(e) => setFolder(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void mount()} />
              <button type="button" onClick={() => void openDialog({ directory: true, title: "Folder or file path" }).then((p) => typeof p === "string" && setFolder(p)).catch(() => {})}>Browse…</button>
              <button type="button" className="primary" disabled={!folder.trim() || working !== null} onClick={() => void mount()}>{working === "mount" ? "Mounting…" : "Mount"}</button>
            </div>
          </section>
          <section aria-labelledby="saved-title">
            <h3 id="saved-title">Saved connections</h3>
            {loadError && <p className="error-text" role="alert">{loadError}</p>}
            {profiles === null ? <p className="muted">Loading connections…</p> : profiles.length === 0 ? <p className="muted">No connections saved yet.</p> : (
              <ul className="profile-list">
                {profiles.map((p) => (
                  <li key={p.profile_key}>
                    <button type="button" className="link" onClick={() => setOpen(p.profile_key)}><strong>{p.label}</strong></button>
                    <span className="chip">{providerChip(p.provider)}</span>
                    <span className="muted small">{hasSecret(p) ? "Credentials in OS keychain" : "No credentials stored — click Connect to enter them"}</span>
                    <button type="button" disabled={working !== null} onClick={() => void activate(p)}>{activateText(p, "Set as active connection")}</button>
                  </li>
                ))}
              </ul>
            )}
          </section>
          <SinkProfiles />
        </>
      )}
      {message && <p role="status">{message}</p>}
      <form className="ask-box" onSubmit={(e) => { e.preventDefault(); sendAsk(); }}>
        <input aria-label="Ask about your sources" placeholder="Ask about your sources…" value={ask} onChange={(e) => setAsk(e.target.value)} />
        <button type="submit">Ask</button>
      </form>
      {dialog?.kind === "quick" && <QuickConnectDialog workspaceId={workspaceId} initial={dialog.initial} profileLabel={dialog.label} onClose={() => setDialog(null)} />}
      {dialog?.kind === "wizard" && (
        <ConnectionWizard connectors={connectors.list} connectorId={dialog.connectorId} workspaceId={workspaceId} onClose={() => setDialog(null)} onSaved={(key) => {
          setDialog(null);
          setOpen(key);
        }} />
      )}
      {dialog?.kind === "manager" && <ConnectionsOverlay start="manager" workspaceId={workspaceId} activeKey={activeKey} onClose={() => setDialog(null)} />}
    </div>
  );
}
