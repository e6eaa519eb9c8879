// The mapping studio: a drafted source-to-target mapping sent for approval as a proposal.
import { useState } from "react";
import { invoke } from "../../bridge";
import { Dialog } from "../../common/Dialog";
import { useAction } from "../../common/useAction";
import { notifications } from "../../notify/notificationQueue";
import { CodeField } from "../CodeField";
import { DraftBox, recordOutcome, type Draft } from "../DraftBox";
import type { CatalogDataset } from "../stepKinds";

export function mappingProposal(source: string, target: string, json: string, now: number) {
  return {
    requestId: `ui:mapping_spec:${now}`,
    kind: "mapping_spec",
    title: `Mapping: ${source} → ${target}`,
    riskTier: "medium",
    priority: 70,
    owner: "ui",
    sourceTool: "mapping_studio.ui",
    beforeJson: "{}",
    proposedJson: json,
    afterPreviewJson: "{}",
    criticReasonsJson: "[]",
    costPreviewJson: JSON.stringify({ rows: 0, bytes: 0, usd_proxy: 0, seconds_estimate: 0 }),
  };
}

export function MappingStudio({ datasets, onClose }: { datasets: CatalogDataset[]; onClose: () => void }) {
  const [source, setSource] = useState("");
  const [target, setTarget] = useState("");
  const [layer, setLayer] = useState("silver");
  const [draft, setDraft] = useState<Draft | null>(null);
  const [json, setJson] = useState("");
  const [tweak, setTweak] = useState(false);
  const { busy, error, run } = useAction();
  const src = datasets.find((d) => d.datasetId === source);

  const send = () =>
    run(async () => {
      await invoke("enqueue_unified_proposal", { input: mappingProposal(source, target, json, Date.now()) });
      recordOutcome(draft, json);
      notifications.notify("Mapping queued for review", "success");
      onClose();
    });
  const picker = (label: string, value: string, set: (v: string) => void, none: string) => (
    <label>
      {label}
      <select value={value} onChange={(e) => set(e.target.value)}>
        <option value="">{none}</option>
        {datasets.map((d) => <option key={d.datasetId} value={d.datasetId}>{d.name || d.datasetId} ({d.layer})</option>)}
      </select>
    </label>
  );
  return (
    <Dialog
      title="Mapping Studio"
      className="form-area mapping-studio"
      onClose={onClose}
      closeButton={{ text: "Cancel" }}
      actions={<button type="button" className="primary" disabled={busy || !json.trim() || !source || !target} onClick={() => void send()}>{busy ? "Sending…" : "Send for approval"}</button>}
    >
      {picker("Source dataset", source, setSource, "— pick source —")}
      {picker("Target dataset", target, setTarget, "— pick target —")}
      <label>
        Target layer
        <select value={layer} onChange={(e) => setLayer(e.target.value)}>{["bronze", "silver", "gold"].map((l) => <option key={l}>{l}</option>)}</select>
      </label>
      <DraftBox
        kind="mapping"
        disabled={!source || !target}
        examples={["Map raw_users.id to dim_customer.customer_id, lowercase emails", "Cast amount to DECIMAL(18,2), drop legacy_flag", "Merge as SCD2 on customer_id"]}
        context={{ source_dataset_id: source || "src_unknown", target_dataset_id: target || "tgt_unknown", source_layer: src?.layer || "raw", target_layer: layer, source_columns: [], target_columns: [] }}
        onDraft={(d) => {
          setDraft(d);
          setJson(d.json);
        }}
      />
      {json && (
        <>
          <button type="button" className="link" onClick={() => setTweak((t) => !t)}>Tweak JSON</button>
          <CodeField language="json" label="Mapping JSON" rows={10} readOnly={!tweak} value={json} onChange={setJson} />
        </>
      )}
      {error && <p className="error-text small" role="alert">{error}</p>}
    </Dialog>
  );
}
