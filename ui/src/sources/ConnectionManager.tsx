// "Connection Manager": the workspace's saved connections, the active one first; activate,
// rename, edit, rotate detected credentials, and remove (blocked or with its datasets).
import { useCallback, useEffect, useState } from "react";
import type { Invoke } from "../ask/queryJob";
import { errorText, invoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useMounted } from "../common/useMounted";
import { useWorking } from "../common/useWorking";
import { activateProfile } from "./activeConnection";
import { asProfiles, configSummary, dependentsOf, hasSecret, inWorkspace, orderProfiles, orphanWarning, providerChip, renameProfile, ROTATABLE, usedAgo, type ConnectionProfile, type DependentDataset } from "./connectionList";
import { noteProfilesChanged } from "./profileChanges";
import "./sources.css";

interface Removal {
  profile: ConnectionProfile;
  dependents: DependentDataset[];
  error: string;
}

export function ConnectionManager({ workspaceId, activeKey, onClose, onAdd, onEdit }: {
  workspaceId: string | null;
  activeKey: string | null;
  onClose: () => void;
  onAdd: () => void;
  onEdit: (profile: ConnectionProfile) => void;
}) {
  const [profiles, setProfiles] = useState<ConnectionProfile[] | null>(null);
  const [rowNote, setRowNote] = useState<Record<string, string>>({});
  const [renaming, setRenaming] = useState<{ key: string; text: string } | null>(null);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [loadError, setLoadError] = useState("");
  const call = invoke as Invoke;
  const { working, run } = useWorking();
  const mounted = useMounted();

  const reload = useCallback(() => {
    setLoadError("");
    invoke("list_connection_profiles", workspaceId ? { workspaceId } : {}).then(
      (answer) => setProfiles(asProfiles(answer)),
      (e) => {
        setProfiles([]);
        setLoadError(errorText(e));
      },
    );
  }, [workspaceId]);
  useEffect(reload, [reload]);

  const note = (key: string, text: string) => setRowNote((n) => ({ ...n, [key]: text }));

  const activate = async (p: ConnectionProfile) => {
    if (!hasSecret(p)) return onEdit(p);
    // An earlier failure is not shown beside the new ask while it waits its turn.
    note(p.profile_key, "");
    await run(p.profile_key, async () => {
      try {
        await activateProfile(call, p.profile_key, p.label, true, { workspaceId: p.workspace_id ?? workspaceId });
        if (mounted()) onClose();
      } catch (e) {
        note(p.profile_key, errorText(e));
      }
    });
  };

  const saveName = async (p: ConnectionProfile, text: string) => {
    setRenaming(null);
    try {
      if (await renameProfile(call, p, text, workspaceId)) reload();
    } catch (e) {
      note(p.profile_key, errorText(e));
    }
  };

  const rotate = async (p: ConnectionProfile) => {
    try {
      const answer = await call("apply_detected_credentials", inWorkspace(p.workspace_id ?? workspaceId, { profileKey: p.profile_key, connectorId: p.provider }));
      const applied = answer === true;
      note(p.profile_key, applied ? "Credentials refreshed from system and saved to keychain." : "No system credentials detected for this provider.");
      if (applied) {
        reload();
        noteProfilesChanged();
      }
    } catch (e) {
      note(p.profile_key, errorText(e));
    }
  };

  const askRemove = async (p: ConnectionProfile) => {
    try {
      const report = await call("connection_dependencies", { workspaceId, profileKey: p.profile_key });
      setRemoval({ profile: p, dependents: dependentsOf(report), error: "" });
    } catch (e) {
      setRemoval({ profile: p, dependents: [], error: errorText(e) });
    }
  };

  const remove = async (r: Removal) => {
    try {
      await call("connection_delete_safe", { workspaceId, profileKey: r.profile.profile_key, mode: r.dependents.length ? "cascade" : "block" });
      setRemoval(null);
      reload();
      noteProfilesChanged();
    } catch (e) {
      setRemoval({ ...r, error: errorText(e) });
    }
  };

  const rows = profiles ? orderProfiles(profiles, activeKey) : null;
  const now = Date.now();
  return (
    <Dialog
      title="Connection Manager"
      className="connection-manager form-area"
      onClose={onClose}
      tools={
        <>
          <button type="button" onClick={reload}>Refresh</button>
          <button type="button" onClick={onAdd}>Add connection</button>
        </>
      }
      actions={<button type="button" className="primary" onClick={onClose}>Done</button>}
    >
      {loadError && <p className="error-text" role="alert">{loadError}</p>}
      {rows === null ? (
        <p className="muted">Loading connections…</p>
      ) : rows.length === 0 ? (
        <div className="empty">
          <p className="muted">No connections saved yet.</p>
          <button type="button" className="primary" onClick={onAdd}>Add your first connection</button>
        </div>
      ) : (
        <ul className="manager-list">
          {rows.map((p) => {
            const active = p.profile_key === activeKey;
            return (
              <li key={p.profile_key} className={active ? "active" : ""}>
                <div className="manager-row">
                  <span className="provider-mark" aria-hidden>{providerChip(p.provider).slice(0, 2)}</span>
                  {renaming?.key === p.profile_key ? (
                    <input
                      aria-label="Connection name"
                      autoFocus
                      value={renaming.text}
                      onChange={(e) => setRenaming({ key: p.profile_key, text: e.target.value })}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") void saveName(p, renaming.text);
                        if (e.key === "Escape") {
                          e.stopPropagation();
                          setRenaming(null);
                        }
                      }}
                    />
                  ) : (
                    <strong>{p.label}</strong>
                  )}
                  <span className="chip">{providerChip(p.provider)}</span>
                  {active && <span className="chip ok">active</span>}
                  <span className="key-mark" title={hasSecret(p) ? "Credentials in OS keychain" : "No credentials stored — click Connect to enter them"}>
                    {hasSecret(p) ? "Credentials in OS keychain" : "No credentials stored — click Connect to enter them"}
                  </span>
                </div>
                <div className="muted small">{configSummary(p)} · {usedAgo(p.last_used_at, now)}</div>
                <div className="row-actions">
                  <button type="button" disabled={active || working !== null} title={active ? "Already active" : "Set as active connection"} onClick={() => void activate(p)}>
                    {active ? "Already active" : working === p.profile_key ? "Activating…" : hasSecret(p) ? "Set as active connection" : "Enter credentials and connect"}
                  </button>
                  <button type="button" onClick={() => setRenaming({ key: p.profile_key, text: p.label })}>Rename</button>
                  <button type="button" onClick={() => onEdit(p)}>Edit connection settings &amp; credentials</button>
                  {ROTATABLE.has(p.provider) && <button type="button" onClick={() => void rotate(p)}>Rotate — re-detect system credentials and update keychain</button>}
                  <button type="button" className="danger" onClick={() => void askRemove(p)}>Remove connection</button>
                </div>
                {rowNote[p.profile_key] && <p role="status" className="small">{rowNote[p.profile_key]}</p>}
              </li>
            );
          })}
        </ul>
      )}
      {removal && (
        <div className="confirm" role="alertdialog" aria-labelledby="remove-title">
          <h3 id="remove-title">Remove this connection?</h3>
          {removal.error && <p className="error-text" role="alert">{removal.error}</p>}
          {removal.dependents.length === 0 ? (
            <p>This removes {removal.profile.label} from your workspace and deletes the associated secret from your OS keychain.</p>
          ) : (
            <>
              <p>{orphanWarning(removal.dependents.length)}</p>
              <p>Choose <strong>Delete connection + datasets</strong> to remove both, or cancel and migrate the datasets first.</p>
              <ul className="small">{removal.dependents.map((d) => <li key={d.id}>{d.layer} · {d.name} · {d.id}</li>)}</ul>
            </>
          )}
          <div className="dialog-actions">
            <button type="button" onClick={() => setRemoval(null)}>Cancel</button>
            <button type="button" className="danger" onClick={() => void remove(removal)}>
              {removal.dependents.length === 0 ? "Remove" : `Delete connection + ${removal.dependents.length} dataset(s)`}
            </button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
