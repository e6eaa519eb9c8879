import { emptyStateText, screenName, stageForPhase, stageInfo, type Phase } from "../nav/navigation";

// A screen that is not built yet: its name and its stage, so navigation can be tried end to end;
// with no data at all, the screen's empty-state line.
export function Placeholder({ phase, empty = false }: { phase: Phase; empty?: boolean }) {
  const stage = stageInfo(stageForPhase(phase));
  return (
    <section className="placeholder" data-phase={phase}>
      <h2>{screenName(phase)}</h2>
      <p className="muted">{stage.label} · {stage.blurb}</p>
      <p className="muted small">{empty ? emptyStateText(phase) : "This screen is on its way."}</p>
    </section>
  );
}
