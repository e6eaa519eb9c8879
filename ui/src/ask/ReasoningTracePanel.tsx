// "Show reasoning trace" under an answer that carries a trace id: the executed SQL, structural
// warnings, the outcome and each iteration, read once on first opening; then a rating.
import { useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { iterationCount, iterationLines, outcomeTone, readTraceView, type TraceRef, type TraceView } from "./reasoningTrace";

export function ReasoningTracePanel({ trace }: { trace: TraceRef }) {
  const [open, setOpen] = useState(false);
  const [view, setView] = useState<TraceView | null | undefined>(undefined);
  const [loading, setLoading] = useState(false);
  const [rating, setRating] = useState<"none" | "down" | "sent">("none");
  const [comment, setComment] = useState("");
  const [error, setError] = useState("");

  const toggle = () => {
    setOpen((o) => !o);
    if (view !== undefined || loading) return;
    setLoading(true);
    void safeInvoke("get_reasoning_trace", { traceId: trace.id }).then((answer) => {
      setView(readTraceView(answer));
      setLoading(false);
    });
  };
  const send = (value: "up" | "down", text: string | null) =>
    invoke("record_reasoning_feedback", { traceId: trace.id, rating: value, comment: text }).then(
      () => setRating("sent"),
      (e) => setError(errorText(e)),
    );

  return (
    <div className="reasoning-trace">
      <button type="button" className="link" aria-expanded={open} onClick={toggle}>
        {open ? "Hide reasoning trace" : "Show reasoning trace"}
      </button>
      {open && loading && <p className="muted small">Loading trace…</p>}
      {open && !loading && (
        <div className="trace-body small">
          <h4>Executed SQL</h4>
          <pre className="mono">{trace.sql}</pre>
          {trace.warnings.length > 0 && (
            <>
              <h4>Structural warnings</h4>
              <ul>{trace.warnings.map((w, i) => <li key={i}>⚠ {w}</li>)}</ul>
            </>
          )}
          {view && (
            <>
              <p><span className={`trace-outcome ${outcomeTone(view.outcome)}`}>{view.outcome}</span> {iterationCount(view.iterations)}</p>
              <ol className="trace-iterations">
                {view.steps.map((s, i) => (
                  <li key={i}>
                    <strong>Iteration {s.iteration} — {s.phase}</strong>
                    {iterationLines(s).map((line, j) => <div key={j}>{line}</div>)}
                  </li>
                ))}
              </ol>
            </>
          )}
          {rating === "sent" ? (
            <p role="status">Thanks — feedback recorded.</p>
          ) : (
            <div className="row">
              <span>Was this right?</span>
              <button type="button" aria-label="Thumbs up" onClick={() => void send("up", null)}>👍</button>
              <button type="button" aria-label="Thumbs down" onClick={() => setRating("down")}>👎</button>
            </div>
          )}
          {rating === "down" && (
            <div className="row">
              <input aria-label="What was wrong?" placeholder="What was wrong?" value={comment} onChange={(e) => setComment(e.target.value)} />
              <button type="button" onClick={() => void send("down", comment.trim() || null)}>Send</button>
            </div>
          )}
          {error && <p role="alert" className="error-text">{error}</p>}
        </div>
      )}
    </div>
  );
}
