import { badgeText, RAIL_GROUPS, railEntryActive, stageForPhase, type Phase, type Stage } from "../nav/navigation";

const ICONS: Partial<Record<Phase, string>> = {
  home: "⌂", connect: "⛁", model: "▤", query: "✦", pipelines: "⇶", publish: "▦", monitor: "◔", quality: "✓", agent_controls: "⚖", configure: "⚙",
};

interface Props {
  phase: Phase;
  collapsed: boolean;
  badges: Partial<Record<Stage, number>>;
  onNavigate: (phase: Phase) => void;
  onToggle: () => void;
  onLens: () => void;
}

export function Rail({ phase, collapsed, badges, onNavigate, onToggle, onLens }: Props) {
  return (
    <nav className={`rail ${collapsed ? "collapsed" : ""}`} aria-label="Main navigation">
      {RAIL_GROUPS.map((group) => (
        <div className="rail-group" key={group.title}>
          {!collapsed && <div className="rail-title">{group.title}</div>}
          {group.entries.map((entry) => {
            const active = railEntryActive(entry.phase, phase);
            const badge = badgeText(badges[stageForPhase(entry.phase)]);
            return (
              <button
                key={entry.phase}
                className={`rail-entry ${active ? "active" : ""}`}
                aria-current={active ? "page" : undefined}
                title={collapsed ? entry.label : entry.hint}
                onClick={() => onNavigate(entry.phase)}
              >
                <span className="rail-icon" aria-hidden>{ICONS[entry.phase]}</span>
                {!collapsed && (
                  <span className="rail-text">
                    <span className="rail-label">{entry.label}</span>
                    <span className="rail-hint">{entry.hint}</span>
                  </span>
                )}
                {badge && <span className="badge">{badge}</span>}
              </button>
            );
          })}
        </div>
      ))}
      <div className="rail-foot">
        <button className="rail-entry" onClick={onLens} title="Open quick graph lens">
          <span className="rail-icon" aria-hidden>◎</span>
          {!collapsed && <span className="rail-label">Open quick graph lens</span>}
        </button>
        <button className="rail-entry" onClick={onToggle} title={collapsed ? "Expand sidebar" : "Collapse"}>
          <span className="rail-icon" aria-hidden>{collapsed ? "»" : "«"}</span>
          {!collapsed && <span className="rail-label">Collapse</span>}
        </button>
      </div>
    </nav>
  );
}
