import { screenName, stageForPhase, stageInfo, type Phase } from "../nav/navigation";

// A screen that is not built yet: its name and its stage, so navigation can be tried end to end.
export function Placeholder({ phase }: { phase: Phase }) {
  const stage = stageInfo(stageForPhase(phase));
  return (
    <section className="placeholder" data-phase={phase}>
      <h2>{screenName(phase)}</h2>
      <p className="muted">{stage.label} · {stage.blurb}</p>
      <p className="muted small">This screen is on its way.</p>
    </section>
  );
}
