import { TARGET_GROUPS, type CellLanguage } from "./computeTargets";

// The two groups of compute kinds; the one each language's cells run on is marked "active".
export function ComputePicker({ marked, onPick }: { marked: Record<CellLanguage, string | null>; onPick: (language: CellLanguage, kind: string) => void }) {
  return (
    <div className="compute-picker" role="group" aria-label="Compute targets">
      {TARGET_GROUPS.map((g) => (
        <div key={g.title}>
          <h3>{g.title}</h3>
          <ul>
            {g.kinds.map((t) => {
              const active = marked[g.language] === t.kind;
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
