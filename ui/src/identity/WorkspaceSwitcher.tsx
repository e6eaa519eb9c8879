import { readableOn } from "../appearance/contrast";
import { useCallback, useRef, useState } from "react";
import { errorText, invoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useDismiss } from "../common/useDismiss";
import { notifications } from "../notify/notificationQueue";
import { useIdentity } from "./IdentityContext";
import { initials, type Workspace } from "./identityState";

type Editing = { kind: "new" } | { kind: "rename"; workspace: Workspace } | { kind: "delete"; workspace: Workspace } | null;

// The title bar's workspace badge and its menu: switch, create, rename, delete.
export function WorkspaceSwitcher() {
  const { activeWorkspace, workspaces, identity, session, refresh, switchWorkspace } = useIdentity();
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<Editing>(null);
  const anchor = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback(() => setOpen(false), []);
  useDismiss(open, anchor, closeMenu);
  const name = activeWorkspace?.name ?? "Workspace";
  const badge = initials(session?.displayName ?? identity.displayName, session?.email ?? identity.email, name);

  const run = async (action: string, call: () => Promise<unknown>) => {
    try {
      await call();
    } catch (e) {
      notifications.notify(`Failed to ${action}: ${errorText(e)}`, "error");
    }
    setEditing(null);
    setOpen(false);
  };

  const choose = (w: Workspace) => (w.id === activeWorkspace?.id ? setOpen(false) : run("switch workspace", () => switchWorkspace(w.id)));

  return (
    <div className="menu-anchor workspace-switcher" ref={anchor}>
      <button className="ghost ws-button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="ws-badge" style={activeWorkspace?.colorHex ? { background: activeWorkspace.colorHex, color: readableOn(activeWorkspace.colorHex) } : undefined}>{badge}</span>
        <span className="ws-name">{name}</span>
        {activeWorkspace?.environmentLabel && <span className="chip env">{activeWorkspace.environmentLabel}</span>}
      </button>
      {open && (
        <div className="menu" role="menu">
          {workspaces.map((w) => (
            <div className="menu-row" key={w.id}>
              <button className={`menu-item ${w.id === activeWorkspace?.id ? "on" : ""}`} role="menuitem" onClick={() => void choose(w)}>
                {w.name}
                {w.environmentLabel && <span className="small muted"> · {w.environmentLabel}</span>}
              </button>
              <button className="ghost small" title="Rename workspace" aria-label={`Rename ${w.name}`} onClick={() => setEditing({ kind: "rename", workspace: w })}>✎</button>
              <button className="ghost small" title="Delete workspace" aria-label={`Delete ${w.name}`} onClick={() => setEditing({ kind: "delete", workspace: w })}>✕</button>
            </div>
          ))}
          <button className="menu-item" role="menuitem" onClick={() => setEditing({ kind: "new" })}>New workspace</button>
        </div>
      )}
      {editing?.kind === "delete" && (
        <Dialog
          title="Delete workspace?"
          backdrop="backdrop center"
          onClose={() => setEditing(null)}
          closeOnBackdrop
          actions={
            <>
              <button className="btn" onClick={() => setEditing(null)}>Cancel</button>
              <button className="btn danger" onClick={() => void run("delete workspace", () => invoke("delete_workspace", { workspaceId: editing.workspace.id }).then(refresh))}>Delete</button>
            </>
          }
        >
          <p className="muted">This does not delete any data in your actual databases or warehouses.</p>
        </Dialog>
      )}
      {(editing?.kind === "new" || editing?.kind === "rename") && (
        <WorkspaceForm
          title={editing.kind === "new" ? "New workspace" : "Rename workspace"}
          initial={editing.kind === "rename" ? editing.workspace : null}
          onCancel={() => setEditing(null)}
          onSave={(fields) =>
            void run(editing.kind === "new" ? "create workspace" : "rename workspace", async () => {
              if (editing.kind === "new") {
                const row = await invoke<{ workspace_id?: string }>("create_workspace", { name: fields.name, colorHex: null, environmentLabel: fields.environmentLabel });
                if (row?.workspace_id) await switchWorkspace(row.workspace_id);
                else await refresh();
              } else {
                const w = editing.workspace;
                await invoke("rename_workspace", { workspaceId: w.id, name: fields.name, colorHex: w.colorHex, environmentLabel: fields.environmentLabel });
                await refresh();
              }
            })
          }
        />
      )}
    </div>
  );
}

interface FormProps {
  title: string;
  initial: Workspace | null;
  onCancel: () => void;
  onSave: (fields: { name: string; environmentLabel: string | null }) => void;
}

function WorkspaceForm({ title, initial, onCancel, onSave }: FormProps) {
  const [name, setName] = useState(initial?.name ?? "");
  const [label, setLabel] = useState(initial?.environmentLabel ?? "");
  return (
    <Dialog
      title={title}
      backdrop="backdrop center"
      onClose={onCancel}
      closeOnBackdrop
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim()) onSave({ name: name.trim(), environmentLabel: label.trim() || null });
      }}
      actions={
        <>
          <button type="button" className="btn" onClick={onCancel}>Cancel</button>
          <button type="submit" className="btn primary" disabled={!name.trim()}>Save</button>
        </>
      }
    >
      <input autoFocus placeholder="Name" value={name} onChange={(e) => setName(e.target.value)} />
      <input placeholder="Environment label (optional)" value={label} onChange={(e) => setLabel(e.target.value)} />
    </Dialog>
  );
}
