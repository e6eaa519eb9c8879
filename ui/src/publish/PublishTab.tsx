// The Build screen's Publish tab: published assets, snapshot history, the schedule calendar and
// the run targets pipelines run on.
import { useCallback, useState } from "react";
import { emitPageEvent, errorText, invoke } from "../bridge";
import { AskBar } from "../home/AskBar";
import { notifications } from "../notify/notificationQueue";
import "../common/forms.css";
import { useLoader } from "../common/useLoader";
import { invokeList } from "../pipelines/invokeList";
import "../pipelines/pipelines.css";
import { AssetsView } from "./AssetsView";
import { schedulesOf, tickMessage, type PipelineSpecRow, type PublishedAsset } from "./publishRules";
import type { RunTargetRow } from "./runTargetForm";
import { RunTargetsView } from "./RunTargetsView";
import { SchedulesView, type RecentRun } from "./SchedulesView";
import { SnapshotsView } from "./SnapshotsView";

type View = "Assets" | "Snapshots" | "Schedules" | "Run targets";
const VIEW_HINT: Record<View, string> = { Assets: "Published parquet / Iceberg / Delta", Snapshots: "Open-table history & diffs", Schedules: "Cron occurrences by month", "Run targets": "Compute engines & BYOC" };

const NO_LISTS: { assets: PublishedAsset[]; targets: RunTargetRow[]; specs: PipelineSpecRow[] } = { assets: [], targets: [], specs: [] };
const NO_RUNS: RecentRun[] = [];

export function PublishTab({ onOpenPipeline }: { onOpenPipeline?: (pipelineId: string) => void }) {
  const [view, setView] = useState<View>("Assets");
  const [snapshotAsset, setSnapshotAsset] = useState<string | null>(null);
  const [snapshotCount, setSnapshotCount] = useState(0);
  const [banner, setBanner] = useState("");
  const [addTarget, setAddTarget] = useState(false);

  const lists = useLoader(async () => {
    const [assets, targets, specs] = await Promise.all([
      invokeList<PublishedAsset>("list_published_assets", { limit: 200 }),
      invokeList<RunTargetRow>("list_run_targets", { limit: 40 }),
      invokeList<PipelineSpecRow>("list_pipeline_specs", { limit: 200 }),
    ]);
    return { assets, targets, specs };
  });
  const recent = useLoader(() => invokeList<RecentRun>("list_recent_pipeline_runs", { limit: 40 }));
  const { reload: reloadLists } = lists;
  const { reload: loadRuns } = recent;
  const refresh = useCallback(() => void Promise.all([reloadLists(), loadRuns()]), [reloadLists, loadRuns]);
  const { assets, targets, specs } = lists.data ?? NO_LISTS;
  const runs = recent.data ?? NO_RUNS;
  const schedules = schedulesOf(specs);

  const tick = async () => {
    let answer: unknown[] | undefined;
    try {
      const r = await invoke<unknown[]>("tick_pipeline_scheduler", { schedulesJson: JSON.stringify(schedules.map((s) => ({ pipelineId: s.pipelineId, cron: s.cron }))) });
      answer = Array.isArray(r) ? r : [];
    } catch (e) {
      console.warn("tick_pipeline_scheduler failed:", errorText(e));
    }
    notifications.notify(tickMessage(answer), answer ? "success" : "error");
    if (answer) void loadRuns();
  };

  const count: Record<View, number> = { Assets: assets.length, Snapshots: snapshotCount, Schedules: schedules.length, "Run targets": targets.length };
  return (
    <section className="publish-tab form-area" data-phase="publish">
      <div className="publish-head">
        <div>
          <h2>Publish</h2>
          <p className="muted small">Assets, snapshots &amp; schedules</p>
          <p className="small">The operational side of Zolan: track what's published, browse snapshot history, watch schedules fire, and configure BYOC run targets.</p>
        </div>
        <button type="button" title="Run the cron scheduler one tick" onClick={tick}>Tick scheduler</button>
        <button type="button" onClick={() => { setView("Run targets"); setAddTarget(true); }}>Configure runtime</button>
      </div>
      <div className="publish-tiles">
        {(["Assets", "Schedules", "Run targets"] as View[]).map((v) => (
          <div key={v} className={`tile${count[v] === 0 ? " tone-warn" : ""}`}>
            <span className="tile-n">{count[v]}</span>
            <span className="small muted">{v}</span>
          </div>
        ))}
      </div>
      {banner && (
        <div className="banner error-text" role="alert">
          <span className="grow">{banner}</span>
          <button type="button" onClick={() => { setBanner(""); refresh(); }}>Close</button>
        </div>
      )}
      <div role="tablist" className="pipelines-tabs">
        {(Object.keys(VIEW_HINT) as View[]).map((v) => (
          <button key={v} type="button" role="tab" aria-selected={view === v} title={VIEW_HINT[v]} onClick={() => setView(v)}>
            {v} <span className="small muted">{count[v]}</span>
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={view}>
        {view === "Assets" && <AssetsView assets={assets} onSnapshots={(id) => { setSnapshotAsset(id); setView("Snapshots"); }} />}
        {view === "Snapshots" && <SnapshotsView assets={assets} chosen={snapshotAsset} onChoose={setSnapshotAsset} onCount={setSnapshotCount} />}
        {view === "Schedules" && <SchedulesView schedules={schedules} runs={runs} onTick={tick} onOpen={(id) => onOpenPipeline?.(id)} />}
        {view === "Run targets" && <RunTargetsView targets={targets} adding={addTarget} onAdding={setAddTarget} onChanged={refresh} onError={setBanner} />}
      </div>
      <AskBar
        stage="publish"
        chips={[{ label: view.toLowerCase(), hint: "tab" }, { label: `${assets.length} asset(s)` }]}
        onSubmit={(text) => emitPageEvent("zolan:ambient-ask", { prompt: `[${view}${assets.length ? ` · ${assets.length} assets` : ""}] ${text}` })}
      />
    </section>
  );
}
