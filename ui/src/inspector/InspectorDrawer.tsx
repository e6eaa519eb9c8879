import { useEffect, useMemo, useState } from "react";
import { forTurn, latestGroundedness, traceStore, turnChipLabel, type TraceState } from "./traceStore";

const clock = (at: number) => new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });

export function InspectorDrawer({ onClose, chatTurns }: { onClose: () => void; chatTurns: number }) {
  const [state, setState] = useState<TraceState>(traceStore.value);
  const [turn, setTurn] = useState<string | null>(null);
  useEffect(() => traceStore.subscribe(setState), []);
  const shown = useMemo(() => forTurn(state, turn), [state, turn]);
  const grounded = latestGroundedness(shown.traces);

  return (
    <aside className="drawer inspector" role="dialog" aria-label="Inspector">
      <div className="drawer-head">
        <h2>Inspector{turn ? " · replay" : ""}</h2>
        <span className="grow" />
        <button className="ghost small" title="Clear log" onClick={() => { traceStore.clear(); setTurn(null); }}>Clear</button>
        <button className="ghost" aria-label="Close (⌘I)" title="Close (⌘I)" onClick={onClose}>✕</button>
      </div>
      <div className="drawer-scroll">
        {state.turns.length > 0 && (
          <section>
            <h4>REPLAY (ASK TURNS)</h4>
            <div className="chips">
              <button className={`chip button ${turn === null ? "on" : ""}`} onClick={() => setTurn(null)}>All</button>
              {state.turns.map((t) => (
                <button key={t.turnId} className={`chip button ${turn === t.turnId ? "on" : ""}`} onClick={() => setTurn(t.turnId)}>{turnChipLabel(t.label)}</button>
              ))}
            </div>
          </section>
        )}
        <section>
          <h4>COST</h4>
          <p>Chat turns: {chatTurns}</p>
        </section>
        {grounded && (
          <section>
            <h4>GROUNDEDNESS (HEURISTIC)</h4>
            <p>{grounded} — schema-anchored execution for this turn.</p>
          </section>
        )}
        <section>
          <h4>TRACE / SPANS</h4>
          {shown.traces.length === 0 ? (
            <p className="muted">{turn ? "No trace rows for this turn." : "No trace entries yet. Mount data, run SQL, or build context to populate."}</p>
          ) : (
            shown.traces.map((t, i) => (
              <div className={`trace ${t.level}`} key={i}>
                <div className="small muted">{t.spanKind}{t.turnId ? ` · ${t.turnId.slice(-10)}` : ""}</div>
                <div>[{clock(t.at)}] {t.message}</div>
                {t.toolName && <div className="small">tool: {t.toolName}</div>}
                {t.toolInputPreview && <div className="small mono">in: {t.toolInputPreview}</div>}
                {t.toolOutputPreview && <div className="small mono">out: {t.toolOutputPreview}</div>}
                {t.detail && <div className="small muted mono">{t.detail}</div>}
              </div>
            ))
          )}
        </section>
        <section>
          <h4>RAW COMMAND LOG</h4>
          {shown.commands.length === 0 ? (
            <p className="muted">No shell commands recorded for this filter.</p>
          ) : (
            shown.commands.map((c, i) => (
              <div className="trace" key={i}>
                <span className={`mono ${c.success ? "ok" : "bad"}`}>{c.command}</span>
                <div className="small muted">{clock(c.at)} · {c.summary}{c.turnId ? ` · ${c.turnId.slice(-8)}` : ""}</div>
              </div>
            ))
          )}
        </section>
      </div>
    </aside>
  );
}
