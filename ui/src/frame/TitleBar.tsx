import { useAppearance } from "../appearance/AppearanceContext";
import { useIdentity } from "../identity/IdentityContext";
import { WorkspaceSwitcher } from "../identity/WorkspaceSwitcher";
import { breadcrumbFor, type Phase } from "../nav/navigation";
import { WindowControls } from "./WindowControls";

interface Props {
  phase: Phase;
  working: boolean;
  offline: boolean;
  onHome: () => void;
  onPalette: () => void;
  onHelp: () => void;
  onSettings: () => void;
}

export function TitleBar({ phase, working, offline, onHome, onPalette, onHelp, onSettings }: Props) {
  const { appearance, update } = useAppearance();
  const crumb = breadcrumbFor(phase);
  const dark = appearance.mode === "dark";
  const { workspaces } = useIdentity();
  return (
    <header className="titlebar" data-drag-region>
      <div className="brand">
        <img src="/zolan-logo.svg" alt="" width={24} height={24} />
        {workspaces.length > 0 ? (
          <WorkspaceSwitcher />
        ) : (
          <>
            <h1>Varnoth</h1>
            <span className="chip env">{offline ? "offline" : "local"}</span>
          </>
        )}
      </div>
      <button className="crumb" onClick={onHome} title="Go Home">
        <span className="muted">{crumb.word}</span>
        <span className="chev">›</span>
        <span>{crumb.label}</span>
      </button>
      <div className="drag-fill" />
      <button className="palette-button" onClick={onPalette}>
        <span>Search or ask…</span>
        <kbd>⌘K</kbd>
      </button>
      <div className="drag-fill" />
      <div className="title-actions">
        <button className="ghost" onClick={onHelp}>Help</button>
        <button className="ghost" title={dark ? "Switch to light mode" : "Switch to dark mode"} aria-label="Toggle colour mode" onClick={() => update({ mode: dark ? "light" : "dark" })}>
          {dark ? "☾" : "☀"}
        </button>
        <button className="ghost" onClick={onSettings}>Settings</button>
        <span className={`status-pill ${working ? "working" : ""}`} title={working ? "Varnoth is working" : "Varnoth is ready"}>
          <span className="dot" />
          {working ? "Working" : "Ready"}
        </span>
      </div>
      <WindowControls />
    </header>
  );
}
