import { useEffect, useState } from "react";
import { appWindow, isInShell } from "../bridge";
import { isMacPlatform } from "./platform";

// Minimize, Maximize/Restore and Close; only inside the desktop shell, and not on macOS, whose
// window has its own buttons.
export function WindowControls() {
  const [maximized, setMaximized] = useState(false);
  const inShell = isInShell() && !isMacPlatform();

  useEffect(() => {
    if (!inShell) return;
    const read = () => appWindow.isMaximized().then(setMaximized, () => {});
    read();
    return appWindow.onResized(read);
  }, [inShell]);

  if (!inShell) return null;
  const act = (action: () => Promise<unknown>) => () => void action().catch((e) => console.warn("[App] window control failed:", e));
  return (
    <div className="window-controls">
      <button className="wc" title="Minimize" aria-label="Minimize" onClick={act(appWindow.minimize)}>&#x2013;</button>
      <button className="wc" title={maximized ? "Restore" : "Maximize"} aria-label={maximized ? "Restore" : "Maximize"} onClick={act(appWindow.toggleMaximize)}>
        {maximized ? "❐" : "☐"}
      </button>
      <button className="wc close" title="Close" aria-label="Close" onClick={act(appWindow.close)}>✕</button>
    </div>
  );
}
