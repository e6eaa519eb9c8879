// Rule suggestions from profiles: ask for a dataset and table, accept or dismiss pending ones.
import { useState } from "react";
import { invoke } from "../bridge";
import { asList } from "../common/asList";
import { jsonObject } from "../common/jsonObject";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useLoader } from "../common/useLoader";

// A row of dq_list_rule_suggestions; its id is also the id the accepted rule takes, and the
// severity it takes is the one suggested in its draft.
interface Suggestion {
  id: string;
  dataset_id: string;
  table_name: string;
  column_name?: string | null;
  expectation: string;
  draft_json: string;
  confidence?: number;
  rationale?: string;
  status?: string;
}

const suggestedSeverity = (s: Suggestion) => {
  const severity = jsonObject(s.draft_json)?.suggested_severity;
  return typeof severity === "string" ? severity : null;
};

const NO_SUGGESTIONS: Suggestion[] = [];

export function SuggestionsDialog({ onClose, onAccepted }: { onClose: () => void; onAccepted: () => void }) {
  const [datasetId, setDatasetId] = useState("");
  const [tableName, setTableName] = useState("");
  // Accepted and dismissed suggestions leave the list at once, without a read of their own.
  const [handled, setHandled] = useState<ReadonlySet<Suggestion["id"]>>(new Set());
  const { error: actionError, run: attempt } = useAction();
  const listing = useLoader(() => invoke("dq_list_rule_suggestions", { datasetId: null, status: "pending", limit: 200 }).then(asList<Suggestion>));
  const list = (listing.data ?? NO_SUGGESTIONS).filter((s) => !handled.has(s.id));
  const handle = (id: Suggestion["id"]) => setHandled((ids) => new Set(ids).add(id));
  const message = actionError || listing.error;
  const run = (name: string, args: Record<string, unknown>, after: () => void) =>
    attempt(async () => {
      await invoke(name, args);
      after();
    });
  return (
    <Dialog title="Rule suggestions" className="suggestions-dialog form-area" onClose={onClose} closeButton={{ text: "Close" }}>
      <div className="row">
        <label>Dataset ID<input value={datasetId} onChange={(e) => setDatasetId(e.target.value)} /></label>
        <label>Table name (in profile)<input value={tableName} onChange={(e) => setTableName(e.target.value)} /></label>
        <button disabled={!datasetId.trim() || !tableName.trim()} onClick={() => void run("dq_suggest_rules_from_profile", { datasetId: datasetId.trim(), tableName: tableName.trim(), schemaSignature: null }, () => void listing.reload())}>Suggest rules</button>
      </div>
      {message && <p className="error-text" role="alert">{message}</p>}
      <ul className="plain-list">
        {list.length === 0 && <li className="muted small">No pending suggestions.</li>}
        {list.map((s) => (
          <li key={s.id} className="row">
            <span className="mono small">{s.id}</span> <span className="small">{[s.table_name, s.column_name, s.expectation, suggestedSeverity(s)].filter(Boolean).join(" · ")}</span>
            <button onClick={() => void run("dq_accept_suggestion", { id: s.id, ruleIdOverride: null, severityOverride: null }, () => { handle(s.id); onAccepted(); })}>Accept</button>
            <button onClick={() => void run("dq_dismiss_suggestion", { id: s.id }, () => handle(s.id))}>Dismiss</button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
