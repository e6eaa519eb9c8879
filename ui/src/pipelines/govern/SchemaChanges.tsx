// Approvals of breaking schema changes of the open pipeline.
import { Fragment, useCallback, useEffect, useState } from "react";
import { errorText, invoke } from "../../bridge";
import { prettyJson } from "../../common/prettyJson";
import { notifications } from "../../notify/notificationQueue";

interface Request {
  request_id: string;
  step_id: string;
  classification: string;
  status: string;
  blockers_json?: string;
  proposal_json?: string;
  diff_summary_json?: string;
}

const list = (text: string | undefined): unknown[] => {
  try {
    const v = JSON.parse(text ?? "");
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
};

function RequestDetail({ request }: { request: Request }) {
  const blockers = list(request.blockers_json);
  return (
    <>
      {blockers.length ? (
        <><strong>Blockers</strong><ul>{blockers.map((b, i) => <li key={i}>{typeof b === "string" ? b : JSON.stringify(b)}</li>)}</ul></>
      ) : (
        <p className="muted">No governance blockers recorded for this proposal.</p>
      )}
      <pre className="mono">{prettyJson(request.proposal_json)}</pre>
      <pre className="mono">{prettyJson(request.diff_summary_json)}</pre>
    </>
  );
}

export function SchemaChanges({ pipelineId, selectedStep }: { pipelineId: string; selectedStep: string | null }) {
  const [requests, setRequests] = useState<Request[]>([]);
  const [error, setError] = useState("");
  const [format, setFormat] = useState("iceberg");
  const [proposal, setProposal] = useState('{"ops":[{"op":"add_column","name":"event_version","data_type":"int"}]}');
  const [open, setOpen] = useState<string | null>(null);
  const load = useCallback(() => {
    invoke<Request[]>("list_schema_change_requests", { pipelineId, limit: 50 }).then(
      (r) => {
        setRequests(Array.isArray(r) ? r : []);
        setError("");
      },
      (e) => setError(`Failed to load schema requests: ${errorText(e)}`),
    );
  }, [pipelineId]);
  useEffect(load, [load]);

  const act = async (call: () => Promise<unknown>, ok: string, fail: string) => {
    try {
      await call();
      notifications.notify(ok, "success");
    } catch (e) {
      notifications.notify(`${fail}: ${errorText(e)}`, "error");
    }
    load();
  };

  return (
    <section className="schema-changes">
      <h3>Breaking-change approvals</h3>
      <p className="small muted">Proposals persist in KB. Breaking changes require explicit approval before future RunTarget execution (Phase 5).</p>
      {error && <p className="error-text small">{error}</p>}
      <div className="row">
        <label>
          Table format
          <select value={format} onChange={(e) => setFormat(e.target.value)}>{["iceberg", "delta", "native"].map((f) => <option key={f}>{f}</option>)}</select>
        </label>
        <label className="grow">proposal_json<input className="mono" value={proposal} onChange={(e) => setProposal(e.target.value)} /></label>
        <button type="button" onClick={() => act(() => invoke("propose_schema_change", { pipelineId, stepId: selectedStep ?? "unselected", tableFormat: format, proposalJson: proposal }), "Schema change proposed", "Propose failed")}>Propose schema change</button>
      </div>
      <table className="govern-table small">
        <thead><tr><th>Request</th><th>Step</th><th>Class</th><th>Status</th><th>Actions</th></tr></thead>
        <tbody>
          {requests.length === 0 && <tr><td colSpan={5} className="muted">No requests for this pipeline.</td></tr>}
          {requests.map((r) => (
            <Fragment key={r.request_id}>
              <tr>
                <td><button type="button" className="link mono" aria-expanded={open === r.request_id} onClick={() => setOpen(open === r.request_id ? null : r.request_id)}>{r.request_id}</button></td>
                <td>{r.step_id}</td>
                <td className={r.classification === "compatible" ? "ok" : "bad"}>{r.classification}</td>
                <td>{r.status}</td>
                <td>
                  {r.status === "pending" && (
                    <>
                      <button type="button" onClick={() => act(() => invoke("approve_schema_change", { requestId: r.request_id, actor: "desktop_user" }), "Approved", "Approve failed")}>Approve</button>
                      <button type="button" onClick={() => act(() => invoke("reject_schema_change", { requestId: r.request_id, reason: "Rejected in UI", actor: "desktop_user" }), "Rejected", "Reject failed")}>Reject</button>
                    </>
                  )}
                </td>
              </tr>
              {open === r.request_id && (
                <tr>
                  <td colSpan={5}>
                    <RequestDetail request={r} />
                  </td>
                </tr>
              )}
            </Fragment>
          ))}
        </tbody>
      </table>
    </section>
  );
}
