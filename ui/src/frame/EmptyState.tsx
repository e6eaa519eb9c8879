import { emptyStateText, screenName, stageForPhase, stageInfo, type Phase } from "../nav/navigation";

// What a screen shows above its content while no table is mounted and the catalog is empty: its
// name, its stage and the first thing to do. Above a screen that has a heading of its own, only
// the first thing to do (`headed` false).
export function EmptyState({ phase, headed = true }: { phase: Phase; headed?: boolean }) {
  const stage = stageInfo(stageForPhase(phase));
  return (
    <section className="empty-state" data-phase={phase}>
      {headed && (
        <>
          <h2>{screenName(phase)}</h2>
          <p className="muted">{stage.label} · {stage.blurb}</p>
        </>
      )}
      <p className="muted small">{emptyStateText(phase)}</p>
    </section>
  );
}
