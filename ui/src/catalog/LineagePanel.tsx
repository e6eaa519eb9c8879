// The column lineage of the selected dataset, with a text filter and the diff of two runs.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { traceStore } from "../inspector/traceStore";
import { eventColumn, eventKind, eventTransform, filterLineage, type LineageEvent } from "./catalogDocs";

export function LineagePanel({ datasetId, events, loading }: { datasetId: string | null; events: LineageEvent[]; loading: boolean }) {
  const [filter, setFilter] = useState("");
  const [before, setBefore] = useState("");
  const [after, setAfter] = useState("");
  const [diff, setDiff] = useState<string | null>(null);
  const [diffing, setDiffing] = useState(false);
  const shown = filterLineage(events, filter);

  const runDiff = async () => {
    const [b, a] = [before.trim(), after.trim()];
    if (!b || !a) return;
    setDiffing(true);
    traceStore.trace({ level: "info", message: "column_lineage_diff requested", detail: `${b} → ${a}` });
    try {
      const answer = await invoke("column_lineage_diff", { beforeRunId: b, afterRunId: a, limit: 1000 });
      setDiff(JSON.stringify(answer, null, 2));
      traceStore.trace({ level: "info", message: "column_lineage_diff completed" });
    } catch (e) {
      setDiff(errorText(e));
      traceStore.trace({ level: "error", message: "column_lineage_diff failed", detail: errorText(e) });
    } finally {
      setDiffing(false);
    }
  };

  return (
    <section className="lineage-panel" aria-label="Column lineage">
      <h3>Column lineage</h3>
      <p className="muted small">Trace promotions and derived changes</p>
      {!datasetId ? (
        <p className="small"><strong>No dataset</strong> — Select a dataset in the catalog list to load lineage edges.</p>
      ) : loading ? (
        <p className="muted small">Loading lineage…</p>
      ) : events.length === 0 ? (
        <p className="small"><strong>No lineage events</strong> — Promote zones, finalize promotions, or complete transform nodes to emit column lineage.</p>
      ) : (
        <>
          <input aria-label="Filter lineage" placeholder="Filter by column, edge kind or payload" value={filter} onChange={(e) => setFilter(e.target.value)} />
          <ul className="plain-list">
            {shown.map((e, i) => (
              <li key={i} className="small"><span className="mono">{eventColumn(e)} · {eventKind(e)}</span> <span className="muted">{eventTransform(e) ?? "n/a"}</span></li>
            ))}
          </ul>
        </>
      )}
      <p className="muted small">Diff two pipeline runs (KB `column_lineage_events` by `pipeline_run_id`).</p>
      <div className="row">
        <input aria-label="Before run id" placeholder="Before run id" value={before} onChange={(e) => setBefore(e.target.value)} />
        <input aria-label="After run id" placeholder="After run id" value={after} onChange={(e) => setAfter(e.target.value)} />
        <button onClick={() => void runDiff()} disabled={diffing || !before.trim() || !after.trim()}>{diffing ? "Diffing…" : "Run lineage diff"}</button>
      </div>
      {diff && <pre className="json-block mono small">{diff}</pre>}
    </section>
  );
}
