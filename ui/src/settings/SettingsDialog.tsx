// The title bar's Settings dialog: "AI", "Identity", "MCP Server" and "Lakehouse".
import { useState } from "react";
import { Dialog } from "../common/Dialog";
import { IdentityTab } from "./IdentityTab";
import { LakehouseTab } from "./LakehouseTab";
import { LlmSettingsPanel } from "./LlmSettingsPanel";
import { McpTab } from "./McpTab";
import "./settings.css";

const TABS = ["AI", "Identity", "MCP Server", "Lakehouse"] as const;
type Tab = (typeof TABS)[number];

export default function SettingsDialog({ onClose, start = "AI" }: { onClose: () => void; start?: Tab }) {
  const [tab, setTab] = useState<Tab>(start);
  return (
    <Dialog title="Settings" className="settings-dialog form-area" onClose={onClose} closeOnBackdrop closeButton={{ text: "✕", label: "Close settings", className: "ghost" }}>
      <div className="tabs" role="tablist" aria-label="Settings sections">
        {TABS.map((t) => (
          <button key={t} type="button" role="tab" id={`settings-tab-${t}`} aria-selected={t === tab} aria-controls="settings-tabpanel" className={`tab ${t === tab ? "on" : ""}`} onClick={() => setTab(t)}>{t}</button>
        ))}
      </div>
      <div role="tabpanel" id="settings-tabpanel" aria-labelledby={`settings-tab-${tab}`} className="settings-body">
        {tab === "AI" ? <LlmSettingsPanel place="dialog" onSaved={onClose} /> : tab === "Identity" ? <IdentityTab /> : tab === "MCP Server" ? <McpTab /> : <LakehouseTab />}
      </div>
    </Dialog>
  );
}
