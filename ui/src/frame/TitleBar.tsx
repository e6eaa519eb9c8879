import { useCallback, useRef, useState } from "react";
import { useAppearance } from "../appearance/AppearanceContext";
import { AppearanceMenu } from "../appearance/AppearanceMenu";
import { useDismiss } from "../common/useDismiss";
import { useIdentity } from "../identity/IdentityContext";
import { WorkspaceSwitcher } from "../identity/WorkspaceSwitcher";
import { breadcrumbFor, type Phase } from "../nav/navigation";
import { isMacPlatform } from "./platform";
import { WindowControls } from "./WindowControls";

interface Props {
  phase: Phase;
  working: boolean;
  offline: boolean;
  connection: string | null;
  dataSetupShown: boolean;
  onHome: () => void;
  onPalette: () => void;
  onHelp: () => void;
  onDictionary: () => void;
  onToggleDataSetup: () => void;
  onConnection: () => void;
  onSettings: () => void;
}

export function TitleBar(props: Props) {
  const { phase, working, offline, connection, dataSetupShown } = props;
  const { appearance, update } = useAppearance();
  const { workspaces } = useIdentity();
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const crumb = breadcrumbFor(phase);
  const dark = appearance.mode === "dark";

  const closeMenu = useCallback(() => setMenu(false), []);
  useDismiss(menu, anchor, closeMenu);

  return (
    <header className="titlebar" data-drag-region>
      {isMacPlatform() && <div className="mac-buttons-space" aria-hidden />}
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
      <button className="crumb" onClick={props.onHome} title="Go Home">
        <span className="muted">{crumb.word}</span>
        <span className="chev">›</span>
        <span>{crumb.label}</span>
      </button>
      <div className="drag-fill" />
      <button className="palette-button" onClick={props.onPalette}>
        <span>Search or ask…</span>
        <kbd>⌘K</kbd>
      </button>
      <div className="drag-fill" />
      <div className="title-actions">
        <div className="menu-anchor" ref={anchor}>
          <button className="ghost theme-chip" aria-expanded={menu} title="Theme and accent" onClick={() => setMenu((m) => !m)}>
            <span className="accent-dot" />
            Theme
          </button>
          {menu && <AppearanceMenu onClose={() => setMenu(false)} />}
        </div>
        <button className="ghost conn-chip" title="Manage connections" onClick={props.onConnection}>
          <span className={`conn-dot ${connection ? "on" : ""}`} />
          {connection ?? "No connection"}
        </button>
        <button className="ghost" onClick={props.onToggleDataSetup}>{dataSetupShown ? "Hide data setup" : "Show data setup"}</button>
        <button className="ghost" onClick={props.onDictionary}>Data dictionary</button>
        <button className="ghost" onClick={props.onHelp}>Help</button>
        <button className="ghost" title={dark ? "Switch to light mode" : "Switch to dark mode"} aria-label="Toggle colour mode" onClick={() => update({ mode: dark ? "light" : "dark" })}>
          {dark ? "☾" : "☀"}
        </button>
        <button className="ghost" onClick={props.onSettings}>Settings</button>
        <span className={`status-pill ${working ? "working" : ""}`} title={working ? "Varnoth is working" : "Varnoth is ready"}>
          <span className="dot" />
          {working ? "Working" : "Ready"}
        </span>
      </div>
      <WindowControls />
    </header>
  );
}
