import { useCallback, useRef, useState } from "react";
import { useAppearance } from "../appearance/AppearanceContext";
import { safeInvoke } from "../bridge";
import { useDismiss } from "../common/useDismiss";
import { readText, STORAGE_KEYS, writeText } from "../prefs/storage";

interface Props {
  connection: string | null;
  running: number;
  sources: number;
  issues: number;
  offline: boolean;
  accuracyMode: string | null;
  onInspector: () => void;
  onPalette: () => void;
}

export function StatusBar({ connection, running, sources, issues, offline, accuracyMode, onInspector, onPalette }: Props) {
  const { density, setDensity } = useAppearance();
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback(() => setMenu(false), []);
  useDismiss(menu, anchor, closeMenu);
  const [trace, setTrace] = useState(() => readText(STORAGE_KEYS.showSqlTrace) === "true");
  // The workspace preference is the record; local storage mirrors it for a fast start.
  const toggleTrace = () => {
    const show = !trace;
    setTrace(show);
    writeText(STORAGE_KEYS.showSqlTrace, String(show));
    void safeInvoke("save_workspace_preference", { name: "nl_sql_trace_disclosure", payload: JSON.stringify({ show }) });
  };
  const compact = density === "compact";
  const text = running > 0 ? `${running} running` : connection ?? "No connection";
  return (
    <footer className="statusbar">
      <span className={`conn-dot ${connection ? "on" : ""}`} />
      <span>{text}</span>
      <span className="sep">·</span>
      <span>{sources} {sources === 1 ? "source" : "sources"}</span>
      {accuracyMode && <span className="chip" title="LLM accuracy mode">{accuracyMode}</span>}
      {offline && <span className="chip">offline</span>}
      <span className="sep">·</span>
      <span>{issues} {issues === 1 ? "issue" : "issues"}</span>
      <span className="grow" />
      <button className="ghost small" onClick={() => setDensity(compact ? "comfortable" : "compact")}>{compact ? "Dense" : "Compact"}</button>
      <div className="menu-anchor" ref={anchor}>
        <button className="ghost small" onClick={() => setMenu((m) => !m)} aria-haspopup="menu" aria-expanded={menu}>Workspace actions</button>
        {menu && (
          <div className="menu" role="menu" onClick={() => setMenu(false)}>
            <label className="menu-item"><input type="checkbox" checked={trace} onChange={toggleTrace} /> SQL reasoning trace</label>
            <label className="menu-item"><input type="checkbox" checked={compact} onChange={() => setDensity(compact ? "comfortable" : "compact")} /> Compact density</label>
            <button className="menu-item" onClick={onInspector}>Open Inspector <kbd>⌘I</kbd></button>
            <button className="menu-item" onClick={onPalette}>Command palette <kbd>⌘K</kbd></button>
          </div>
        )}
      </div>
    </footer>
  );
}
