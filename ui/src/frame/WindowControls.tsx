import { useEffect } from "react";
import { appWindow, isInShell } from "../bridge";
import { useLoader } from "../common/useLoader";
import { isMacPlatform } from "./platform";

// Minimize, Maximize/Restore and Close; only inside the desktop shell, and not on macOS, whose
// window has its own buttons.
export function WindowControls() {
  const inShell = isInShell() && !isMacPlatform();
  // Re-read on every resize; a drag sends many, and only the newest answer may land. A failed
  // read keeps the state shown.
  const { data, reload } = useLoader(() => (inShell ? appWindow.isMaximized() : Promise.resolve(false)), [inShell]);
  const maximized = data ?? false;

  useEffect(() => {
    if (inShell) return appWindow.onResized(() => void reload());
  }, [inShell, reload]);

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
