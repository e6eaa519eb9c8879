// The title bar's Settings dialog: "AI", "Identity", "MCP Server" and "Lakehouse".
import { useEffect, useState } from "react";
import { IdentityTab } from "./IdentityTab";
import { LakehouseTab } from "./LakehouseTab";
import { LlmSettingsPanel } from "./LlmSettingsPanel";
import { McpTab } from "./McpTab";
import "./settings.css";

const TABS = ["AI", "Identity", "MCP Server", "Lakehouse"] as const;
type Tab = (typeof TABS)[number];

export default function SettingsDialog({ onClose, start = "AI" }: { onClose: () => void; start?: Tab }) {
  const [tab, setTab] = useState<Tab>(start);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog settings-dialog form-area" role="dialog" aria-modal="true" aria-labelledby="settings-title">
        <header className="dialog-head">
          <h2 id="settings-title">Settings</h2>
          <button type="button" className="ghost" aria-label="Close settings" onClick={onClose}>✕</button>
        </header>
        <div className="tabs" role="tablist" aria-label="Settings sections">
          {TABS.map((t) => (
            <button key={t} type="button" role="tab" id={`settings-tab-${t}`} aria-selected={t === tab} aria-controls="settings-tabpanel" className={`tab ${t === tab ? "on" : ""}`} onClick={() => setTab(t)}>{t}</button>
          ))}
        </div>
        <div role="tabpanel" id="settings-tabpanel" aria-labelledby={`settings-tab-${tab}`} className="settings-body">
          {tab === "AI" ? <LlmSettingsPanel place="dialog" onSaved={onClose} /> : tab === "Identity" ? <IdentityTab /> : tab === "MCP Server" ? <McpTab /> : <LakehouseTab />}
        </div>
      </div>
    </div>
  );
}
