// The Settings tab: the pipeline's details, its schedule, lineage tools and publish target.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { CopyButton } from "../common/CopyButton";
import { Dialog } from "../common/Dialog";
import { useLoader } from "../common/useLoader";
import { notifications } from "../notify/notificationQueue";
import { invokeList } from "./invokeList";
import { PublishTargetForm } from "./PublishTargetForm";
import type { EditorSchedule } from "./workspaceRules";

interface Props {
  pipelineId: string;
  name: string;
  owner: string;
  schedule: EditorSchedule;
  text: string;
  onId: (v: string) => void;
  onName: (v: string) => void;
  onOwner: (v: string) => void;
  onSchedule: (s: EditorSchedule) => void;
  onEdit: (text: string) => void;
}

interface LineageEvent {
  lineage_id?: string;
  stage?: string;
  created_at?: string | number;
}

const NO_EVENTS: LineageEvent[] = [];

export function SettingsTab({ pipelineId, name, owner, schedule, text, onId, onName, onOwner, onSchedule, onEdit }: Props) {
  const lineage = useLoader(
    () => (pipelineId ? invokeList<LineageEvent>("list_lineage_events", { artifactType: "pipeline_spec", artifactId: pipelineId, limit: 50 }) : Promise.resolve([])),
    [pipelineId],
  );
  const events = lineage.data ?? NO_EVENTS;
  const refresh = () => void lineage.reload();

  const logStub = async () => {
    try {
      await invoke("record_lineage_event", {
        lineageId: `ln_${pipelineId}_${Date.now()}`,
        parentLineageId: null,
        runId: null,
        stage: "pipeline_spec_drafted",
        artifactType: "pipeline_spec",
        artifactId: pipelineId,
        payloadJson: JSON.stringify({ note: "Phase 3 stub lineage edge (KB only)." }),
      });
      refresh();
    } catch (e) {
      notifications.notify(errorText(e), "error");
    }
  };
  // The web view copies only inside a click, never after the command's answer arrives: the
  // manifest is shown with its own Copy.
  const [manifest, setManifest] = useState<string | null>(null);
  const exportManifest = async () => {
    try {
      const answer = await invoke("export_distribution_manifest");
      setManifest(typeof answer === "string" ? answer : JSON.stringify(answer, null, 2));
    } catch (e) {
      notifications.notify(errorText(e), "error");
    }
  };

  return (
    <div className="settings-tab form-area">
      <section>
        <h3>Pipeline details</h3>
        <label>Pipeline id<input value={pipelineId} onChange={(e) => onId(e.target.value)} /></label>
        <label>Name<input value={name} onChange={(e) => onName(e.target.value)} /></label>
        <label>Owner<input value={owner} onChange={(e) => onOwner(e.target.value)} /></label>
      </section>
      <section>
        <h3>Schedule</h3>
        <label>Cron<input className="mono" value={schedule.cron} onChange={(e) => onSchedule({ ...schedule, cron: e.target.value })} /></label>
        <label>Time zone<input value={schedule.timezone} onChange={(e) => onSchedule({ ...schedule, timezone: e.target.value })} /></label>
        <label>Upstream pipeline ids<input placeholder="pl_a, pl_b" value={schedule.upstream} onChange={(e) => onSchedule({ ...schedule, upstream: e.target.value })} /></label>
      </section>
      <section>
        <h3>Lineage &amp; developer tools</h3>
        <div className="row-actions">
          <button type="button" onClick={refresh}>Refresh lineage</button>
          <button type="button" disabled={!pipelineId} onClick={logStub}>Log stub lineage</button>
          <button type="button" onClick={exportManifest}>Export manifest</button>
        </div>
        <ul className="small">{events.map((e, i) => <li key={e.lineage_id ?? i}>{e.lineage_id} · {e.stage}</li>)}</ul>
      </section>
      <PublishTargetForm text={text} onEdit={onEdit} />
      {manifest !== null && (
        <Dialog
          title="Distribution manifest"
          className="manifest-dialog"
          onClose={() => setManifest(null)}
          closeButton={{ text: "Close" }}
          actions={<CopyButton className="primary" text={manifest} onCopied={() => notifications.notify("Distribution manifest copied to clipboard (JSON)", "success")} />}
        >
          <pre className="mono small json-block" aria-label="Distribution manifest JSON">{manifest}</pre>
        </Dialog>
      )}
    </div>
  );
}
