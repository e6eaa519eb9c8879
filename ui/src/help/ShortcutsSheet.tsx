import { Dialog } from "../common/Dialog";

const SECTIONS: { title: string; blurb: string; rows: [string, string, string?][] }[] = [
  {
    title: "Everywhere", blurb: "Global shortcuts that work from any workspace.",
    rows: [["⌘ K", "Command palette", "Fuzzy-search every workspace and action"], ["⌘ J", "Open Ask Zolan", "Expand the ambient composer"],
      ["G", "Open the graph lens", "Schema, catalog, evidence overlay"], ["? / ⌘ /", "Keyboard shortcuts sheet"], ["Esc", "Close overlays", "Dismiss the lens, guide, or wizard"]],
  },
  { title: "Shell & layout", blurb: "Reclaim canvas or tuck the Inspector away.", rows: [["[", "Toggle Navigator rail"], ["]", "Toggle Inspector rail"]] },
  { title: "Guides", blurb: "Work with the 8-guide lifecycle tour.", rows: [["→", "Next step", "Inside an active guide"], ["←", "Previous step"], ["Enter", "Advance / finish"]] },
  { title: "Appearance", blurb: "Tweak theme, accent, or density.", rows: [["Theme chip", "Click the top-right chip", "Quick-pick theme + accent"]] },
];

export function ShortcutsSheet({ onClose }: { onClose: () => void }) {
  return (
    <Dialog
      title="Keyboard shortcuts"
      className="shortcuts"
      backdrop="backdrop center"
      headClassName="drawer-head"
      subtitle={<span className="muted small">Every Zolan action is a keystroke away. Press <b>?</b> anywhere to recall this sheet.</span>}
      onClose={onClose}
      closeOnBackdrop
      closeButton={{ text: "✕", label: "Close shortcuts", className: "ghost" }}
    >
      <div className="sheet-grid">
        {SECTIONS.map((s) => (
          <div key={s.title} className="card">
            <strong>{s.title}</strong>
            <p className="muted small">{s.blurb}</p>
            {s.rows.map(([keys, label, hint]) => (
              <div className="sheet-row" key={label}>
                <kbd>{keys}</kbd>
                <span>{label}{hint && <span className="muted small"> — {hint}</span>}</span>
              </div>
            ))}
          </div>
        ))}
      </div>
    </Dialog>
  );
}
