// The column lineage of one step: upstream and downstream edges, re-extracted on demand.
import { useState } from "react";
import { invoke } from "../bridge";
import { jsonObject } from "../common/jsonObject";
import { useLoader } from "../common/useLoader";
import { invokeList } from "./invokeList";
import { lineageConfidence, lineageDatasetLabel, splitLineage, stepLineageKey, type LineageRow } from "./stepRules";

function transformOf(row: LineageRow): string {
  return [row.transformKind, jsonObject(row.payloadJson)?.transform_expr].filter(Boolean).join(" ");
}

function Edges({ title, rows }: { title: string; rows: LineageRow[] }) {
  return (
    <table className="lineage-table small">
      <caption>{title}</caption>
      <thead><tr><th>Source</th><th>→ Target</th><th>Transform</th><th>Confidence</th></tr></thead>
      <tbody>
        {rows.map((r) => {
          const c = lineageConfidence(r.payloadJson);
          return (
            <tr key={r.id}>
              <td>{r.upstreamColumn} <span className="muted">{lineageDatasetLabel(r.upstreamDatasetId ?? "")}</span></td>
              <td>{r.columnName} <span className="muted">{lineageDatasetLabel(r.datasetId)}</span></td>
              <td>{transformOf(r)}</td>
              <td>{c ? <span className={`chip tone-${c.tone}`}>{c.text}</span> : "—"}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

const NO_ROWS: LineageRow[] = [];

export function ColumnLineage({ pipelineId, stepId }: { pipelineId: string; stepId: string }) {
  const [refreshing, setRefreshing] = useState(false);
  const lineage = useLoader(() => invokeList<LineageRow>("get_step_column_lineage", { pipelineId, stepId, limit: 500 }), [pipelineId, stepId]);
  const { loading, reload: load } = lineage;
  const rows = lineage.data ?? NO_ROWS;
  const { upstream, downstream } = splitLineage(rows, stepLineageKey(pipelineId, stepId));
  const refresh = async () => {
    setRefreshing(true);
    await invoke("refresh_pipeline_lineage", { pipelineId }).catch(() => undefined);
    setRefreshing(false);
    void load();
  };
  return (
    <div className="column-lineage">
      <div className="row">
        <span className="small">{upstream.length} upstream · {downstream.length} downstream edges{loading ? " · loading…" : ""}</span>
        <button type="button" title="Re-extract lineage from the current spec" disabled={refreshing} onClick={refresh}>{refreshing ? "Refreshing…" : "Re-extract"}</button>
      </div>
      {!loading && !upstream.length && !downstream.length ? (
        <p className="small muted">No lineage recorded for this step yet. Save the pipeline spec or click "Re-extract" to generate edges.</p>
      ) : (
        <>
          <Edges title="Upstream → this step" rows={upstream} />
          <Edges title="This step → downstream" rows={downstream} />
        </>
      )}
    </div>
  );
}
