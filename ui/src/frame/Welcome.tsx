import { Dialog } from "../common/Dialog";

const SECTIONS: [string, string][] = [
  ["Connect", "Add a database, warehouse or folder of files in Sources."],
  ["Ask", "Type a question in plain words and get SQL, an answer and a chart."],
  ["Explore", "Browse the catalog, profiles and lineage of your tables."],
  ["Dashboards", "Save charts into dashboards and publish them on a schedule."],
  ["Agent", "Review what automated work wants to do before it runs."],
];

const KEYS: [string, string][] = [["⌘K", "Command palette"], ["⌘J", "Ask Zolan"], ["⌘I", "Inspector"], ["F1", "Help"], ["?", "Keyboard shortcuts"]];

export function Welcome({ onClose }: { onClose: () => void }) {
  return (
    <Dialog title="Varnoth" label="Welcome" className="welcome" backdrop="backdrop center" onClose={onClose}>
      <p className="muted">AI-native data intelligence. Query, visualize, and govern your data in one place.</p>
      <div className="welcome-grid">
        {SECTIONS.map(([title, text]) => (
          <div className="card" key={title}>
            <strong>{title}</strong>
            <p className="muted">{text}</p>
          </div>
        ))}
      </div>
      <div className="key-list">
        {KEYS.map(([k, label]) => (
          <span key={k}><kbd>{k}</kbd> {label}</span>
        ))}
      </div>
      <button className="btn primary" onClick={onClose} autoFocus>Start exploring</button>
    </Dialog>
  );
}
