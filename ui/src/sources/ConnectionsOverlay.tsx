// The connection dialogs opened from outside Sources (the title bar's connection chip, Home,
// onboarding): the manager, and from it the wizard or the quick dialog for one profile.
import { useState } from "react";
import { ConnectionManager } from "./ConnectionManager";
import { ConnectionWizard } from "./ConnectionWizard";
import { publicConfigOf, type ConnectionProfile } from "./connectionList";
import { QuickConnectDialog } from "./QuickConnectDialog";
import type { Provider, QuickForm } from "./quickForm";
import { useConnectors } from "./useConnectors";

export type ConnectionsView = "manager" | "quick";

export default function ConnectionsOverlay({ start, workspaceId, activeKey, onClose }: { start: ConnectionsView; workspaceId: string | null; activeKey: string | null; onClose: () => void }) {
  const connectors = useConnectors();
  const [view, setView] = useState<{ kind: "manager" } | { kind: "wizard" } | { kind: "quick"; profile: ConnectionProfile | null }>(start === "quick" ? { kind: "quick", profile: null } : { kind: "manager" });
  const back = () => (start === "manager" ? setView({ kind: "manager" }) : onClose());
  if (view.kind === "wizard") return <ConnectionWizard connectors={connectors.list} workspaceId={workspaceId} onClose={back} onSaved={back} />;
  if (view.kind === "quick") {
    const p = view.profile;
    const initial: Partial<QuickForm> | undefined = p ? { ...(publicConfigOf(p) as Partial<QuickForm>), provider: p.provider as Provider } : undefined;
    return <QuickConnectDialog workspaceId={workspaceId} initial={initial} profileLabel={p?.label ?? null} onClose={back} />;
  }
  return <ConnectionManager workspaceId={workspaceId} activeKey={activeKey} onClose={onClose} onAdd={() => setView({ kind: "wizard" })} onEdit={(profile) => setView({ kind: "quick", profile })} />;
}
