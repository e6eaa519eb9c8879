import { TARGET_GROUPS, type CellLanguage, type ComputeTarget } from "./computeTargets";

// The two groups of compute kinds; the current one per language is marked "active".
export function ComputePicker({ current, onPick }: { current: Record<CellLanguage, ComputeTarget>; onPick: (language: CellLanguage, kind: string) => void }) {
  return (
    <div className="compute-picker" role="group" aria-label="Compute targets">
      {TARGET_GROUPS.map((g) => (
        <div key={g.title}>
          <h3>{g.title}</h3>
          <ul>
            {g.kinds.map((t) => {
              const active = current[g.language].kind === t.kind;
              return (
                <li key={t.kind}>
                  <button aria-pressed={active} onClick={() => onPick(g.language, t.kind)}>
                    {t.label}
                    {active && <span className="muted small"> · active</span>}
                    {t.note && <span className="muted small"> — {t.note}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      ))}
    </div>
  );
}
