// The Settings phase: the language-model settings.
import "./settings.css";
import { LlmSettingsPanel } from "./LlmSettingsPanel";

export function SettingsScreen() {
  return (
    <div className="settings-screen form-area" data-phase="configure">
      <h2>Appearance Studio</h2>
      <h3>Language model</h3>
      <LlmSettingsPanel place="studio" />
    </div>
  );
}
