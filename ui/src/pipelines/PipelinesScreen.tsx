// The Pipelines workspace: one pipeline document at a time, drawn on a canvas, saved, checked,
// run, and followed through its runs.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke, listenPageEvent } from "../bridge";
import { asList } from "../common/asList";
import { holderIn, newRecordId } from "../common/freeId";
import { Dialog } from "../common/Dialog";
import { useDismiss } from "../common/useDismiss";
import { jsonObject } from "../common/jsonObject";
import { useLoader } from "../common/useLoader";
import { notifications } from "../notify/notificationQueue";
import { readJson, writeJson } from "../prefs/storage";
import type { PipelineSpecRow } from "../publish/publishRules";
import { runTargetKind, type RunTargetRow } from "../publish/runTargetForm";
import { sameEngineCheck, useRecordEpoch } from "../sources/sameEngine";
import { CodeTab } from "./CodeTab";
import { DraftBox, recordOutcome, type Draft } from "./DraftBox";
import { NodePalette } from "./NodePalette";
import { RunsTab, type DqReport } from "./RunsTab";
import { SettingsTab } from "./SettingsTab";
import { insertNode, type SpecNode } from "./specModel";
import type { CatalogDataset, PaletteDrop } from "./stepKinds";
import { StepProperties } from "./StepProperties";
import { templatesFrom } from "./templates";
import { useRunPolling } from "./useRunPolling";
import {
  canRedo,
  canUndo,
  current,
  DEFAULT_PIPELINE_ID,
  DEFAULT_PIPELINE_NAME,
  draftNotice,
  historyEstimate,
  LOCAL_STUB_TARGET,
  newPipelineId,
  pushHistory,
  redo,
  runNoticeSeverity,
  savedState,
  scheduleOf,
  splitIds,
  stageHint,
  STARTER_SPEC,
  startHistory,
  textToSave,
  undo,
  type EditorSchedule,
  type History,
  type LogRow,
  type RunRow,
  type SaveRecord,
} from "./workspaceRules";
import { draftingContext } from "./draftContext";
import type { DqRule } from "./govern/GovernTab";
import { invokeList } from "./invokeList";
import "../common/forms.css";
import "./pipelines.css";

const PipelineCanvas = lazy(() => import("./PipelineCanvas"));
const GovernTab = lazy(() => import("./govern/GovernTab"));
const NO_RULES: DqRule[] = [];
const NO_SPECS: PipelineSpecRow[] = [];
const NO_DATASETS: CatalogDataset[] = [];
const NO_RUNS: RunRow[] = [];
const NO_LOGS: LogRow[] = [];
const NO_REPORTS: DqReport[] = [];

type Tab = "Build" | "Code" | "Settings" | "Runs" | "Govern";
const LAYOUT_KEY = "pipelines_visual_layout";
const REFINE_ENGINE_CHANGED = "The active engine changed while the build was refined; ask again.";

// The Build tab's panels: the palette (closable) and the step properties, as percentages of the
// tab's width; the canvas takes the rest.
interface PanelLayout {
  palette: boolean;
  paletteWidth: number;
  stepWidth: number;
}
const DEFAULT_LAYOUT: PanelLayout = { palette: true, paletteWidth: 18, stepWidth: 22 };
const clampWidth = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.round(v)));

interface WorkspaceScheduleRow {
  pipelineId?: string;
  cron?: string;
  timezone?: string;
  upstream?: string;
}

// How a run's answer begins when the document it was to store first was not stored.
const DRAFT_NOT_STORED = "failed to persist draft before run: ";

// The id a new pipeline is saved under, checked against the stored pipelines (as many as the
// store lists at once).
async function savedPipelineId(id: string, typedByHand: boolean): Promise<string> {
  const rows = asList<PipelineSpecRow>(await invoke("list_pipeline_specs", { limit: 1000 }));
  return newRecordId(id, typedByHand, holderIn(rows, (r) => r.pipeline_id, (r) => r.name));
}

export function PipelinesScreen({ phase = "pipelines" }: { phase?: string }) {
  const [targets, setTargets] = useState<RunTargetRow[]>([]);
  const [wsSchedules, setWsSchedules] = useState<WorkspaceScheduleRow[]>([]);
  const [pipelineId, setPipelineId] = useState(DEFAULT_PIPELINE_ID);
  // The stored pipeline the editor holds (opened from the list or saved), null for a new document;
  // only that one is written, run-targeted or deleted under its id.
  const [storedAs, setStoredAs] = useState<string | null>(null);
  // An id typed in Settings is the user's choice; a new document's own id moves aside instead.
  const [idTyped, setIdTyped] = useState(false);
  const [name, setName] = useState(DEFAULT_PIPELINE_NAME);
  const [owner, setOwner] = useState("");
  const [history, setHistory] = useState<History>(() => startHistory(STARTER_SPEC));
  const [runTarget, setRunTarget] = useState(LOCAL_STUB_TARGET);
  const [schedule, setSchedule] = useState<EditorSchedule>(() => scheduleOf(STARTER_SPEC));
  const [tab, setTab] = useState<Tab>("Build");
  const [step, setStep] = useState<string | null>(null);
  const [selectedRun, setSelectedRun] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [menu, setMenu] = useState<"builds" | "runner" | "more" | "templates" | null>(null);
  // One menu is open at a time: the ref goes to its anchor only.
  const menuAnchor = useRef<HTMLDivElement>(null);
  const anchorOf = (name: NonNullable<typeof menu>) => (menu === name ? menuAnchor : undefined);
  const closeMenu = useCallback(() => setMenu(null), []);
  useDismiss(menu !== null, menuAnchor, closeMenu);
  const [dialog, setDialog] = useState<"check" | "delete" | "draft" | null>(null);
  const [check, setCheck] = useState<{ valid: boolean; errors: string[] } | null>(null);
  const [layout, setLayout] = useState(() => ({ ...DEFAULT_LAYOUT, ...readJson<Partial<PanelLayout>>(LAYOUT_KEY, {}) }));
  const [editingName, setEditingName] = useState<string | null>(null);
  const [refine, setRefine] = useState("");
  const [lastSave, setLastSave] = useState<SaveRecord | null>(null);
  const text = current(history);

  const edit = useCallback((next: string) => setHistory((h) => pushHistory(h, next)), []);
  const undoEdit = useCallback(() => setHistory(undo), []);
  const redoEdit = useCallback(() => setHistory(redo), []);

  const specList = useLoader(() => invokeList<PipelineSpecRow>("list_pipeline_specs", { limit: 200 }));
  const specs = specList.data ?? NO_SPECS;
  const loadSpecs = specList.reload;
  const catalog = useLoader(() => invokeList<CatalogDataset>("list_catalog_datasets", { limit: 300, layer: null }));
  const datasets = catalog.data ?? NO_DATASETS;
  const loadCatalog = catalog.reload;
  const rules = useLoader(() => invoke("list_dq_rules", { limit: 200 }).then(asList<DqRule>));
  const ruleCount = rules.error ? 0 : (rules.data?.length ?? 0);
  useEffect(() => {
    void invokeList<RunTargetRow>("list_run_targets", { limit: 50 }).then(setTargets);
    invoke("list_workspace_preferences").then(
      (prefs) => {
        const row = asList<{ name?: string; payload?: string }>(prefs).find((p) => p.name === "dataops_scheduler_v1");
        setWsSchedules(asList(jsonObject(row?.payload)?.rows));
      },
      () => setWsSchedules([]),
    );
  }, []);

  const runList = useLoader(() => invokeList<RunRow>("list_pipeline_runs", { pipelineId, limit: 50 }), [pipelineId]);
  const runs = runList.data ?? NO_RUNS;
  const loadRuns = runList.reload;
  const runDetail = useLoader(async () => {
    if (!selectedRun) return undefined;
    const [logs, reports] = await Promise.all([invokeList<LogRow>("list_pipeline_run_logs", { runId: selectedRun, limit: 500 }), invokeList<DqReport>("list_dq_run_reports", { runId: selectedRun })]);
    return { logs, reports };
  }, [selectedRun]);
  const logs = runDetail.data?.logs ?? NO_LOGS;
  const reports = runDetail.data?.reports ?? NO_REPORTS;
  const loadRunDetail = runDetail.reload;

  const run = runs.find((r) => r.run_id === selectedRun);
  useRunPolling(selectedRun, run?.status, () => {
    void loadRuns();
    void loadRunDetail();
  });

  // Another document in the editor: its own history and schedule, and the view back on Build.
  const showDocument = (id: string, newName: string, newOwner: string, spec: string, stored: string | null = null) => {
    setPipelineId(id);
    setStoredAs(stored);
    setIdTyped(false);
    setName(newName);
    setOwner(newOwner);
    setHistory(startHistory(spec));
    setSchedule(scheduleOf(spec));
    setStep(null);
    setSelectedRun(null);
    setDraft(null);
    setTab("Build");
    setMenu(null);
  };
  const open = (row: PipelineSpecRow) => {
    showDocument(row.pipeline_id, row.name || row.pipeline_id, row.owner ?? "", row.spec_json, row.pipeline_id);
    setRunTarget(row.run_target_id || LOCAL_STUB_TARGET);
  };
  const startNew = (spec = STARTER_SPEC, newName = "New pipeline") => showDocument(newPipelineId(Date.now()), newName, "", spec);

  const save = async () => {
    const saved = textToSave(text, schedule);
    let id = pipelineId;
    try {
      // A document saved for the first time, or under another id, is a new pipeline; the back end
      // refuses its id too when another pipeline holds it (the list read here stops at 1,000).
      const created = id !== storedAs;
      if (created) id = await savedPipelineId(id, idTyped && id.trim() !== "");
      const row = await invoke<{ spec_json?: string } | null>("upsert_pipeline_spec", { pipelineId: id, name, specJson: saved, owner: owner.trim() || null, create: created });
      setPipelineId(id);
      setStoredAs(id);
      setIdTyped(false);
      setLastSave({ pipelineId: id, stored: row?.spec_json ?? saved, text: saved });
      notifications.notify("Build saved", "success");
      // A target chosen before the pipeline was stored had nothing to be kept on.
      if (created && runTarget !== LOCAL_STUB_TARGET) void storeRunTarget(id, runTarget);
      if (saved !== text) edit(saved);
      if (draft) {
        recordOutcome(draft, saved);
        setDraft(null);
      }
      void loadSpecs();
    } catch (e) {
      notifications.notify(`Could not save build: ${errorText(e)}`, "error");
    }
  };

  const storeRunTarget = async (pipeline: string, target: string) => {
    try {
      await invoke("set_pipeline_run_target", { pipelineId: pipeline, runTargetId: target || null });
    } catch (e) {
      notifications.notify(`Saving run target failed: ${errorText(e)}`, "warning");
    }
  };
  // Kept on the stored pipeline at once; a new document's is kept once it is saved.
  const chooseTarget = async (id: string) => {
    setRunTarget(id);
    setMenu(null);
    if (storedAs !== null && storedAs === pipelineId) await storeRunTarget(storedAs, id);
  };

  const startRun = useCallback(
    async (dryRun: boolean) => {
      if (!pipelineId.trim()) return notifications.notify("Pick or draft a pipeline id before running.", "warning");
      // The run stores the document first; one not stored under this id yet is a new pipeline, and
      // an id another pipeline holds is refused. Once stored, it is the pipeline the editor holds.
      const created = pipelineId !== storedAs;
      const stored = () => {
        if (!created) return;
        setStoredAs(pipelineId);
        setIdTyped(false);
      };
      try {
        const r = await invoke<{ run_id: string; status: string; dry_run_report?: unknown }>("run_pipeline_phase3_stub", { pipelineId, dryRun, runTargetId: runTarget || null, specJson: text, pipelineName: name, create: created });
        stored();
        notifications.notify(`${r.run_id} (${r.status})${dryRun && r.dry_run_report ? " Dry-run report attached to outcome (see run summary JSON)" : ""}`, runNoticeSeverity(r.status));
        // Picking the new run reads its logs and reports.
        setSelectedRun(r.run_id);
        setTab("Runs");
        await loadRuns();
      } catch (e) {
        if (!errorText(e).startsWith(DRAFT_NOT_STORED)) stored();
        notifications.notify(`Run failed: ${errorText(e)}`, "error");
      }
    },
    [pipelineId, storedAs, runTarget, text, name, loadRuns],
  );
  // Dry runs asked for from elsewhere in the page (palette, Ask, the wrangle header).
  const dryRunRef = useRef(startRun);
  dryRunRef.current = startRun;
  useEffect(() => listenPageEvent("zolan:pipeline-dry-run", () => void dryRunRef.current(true)), []);

  const checkSetup = async () => {
    setMenu(null);
    try {
      const r = await invoke<{ valid: boolean; errors?: string[] }>("validate_pipeline_dag", { specJson: text });
      setCheck({ valid: !!r.valid, errors: r.errors ?? [] });
    } catch (e) {
      setCheck({ valid: false, errors: [errorText(e)] });
    }
    setDialog("check");
  };
  const closeDialog = () => setDialog(null);
  const remove = async () => {
    closeDialog();
    try {
      if (storedAs !== null) await invoke("delete_pipeline_spec", { pipelineId: storedAs });
      notifications.notify("Build deleted", "success");
      void loadSpecs();
      startNew();
    } catch (e) {
      notifications.notify(errorText(e), "error");
    }
  };

  const adoptDraft = (d: Draft) => {
    setDraft(d);
    setHistory((h) => pushHistory(h, d.json));
    setSchedule(scheduleOf(d.json));
    setTab("Build");
    setDialog(null);
    notifications.notify(draftNotice(d.warnings.length), d.warnings.length ? "warning" : "success");
  };
  const doRefine = async () => {
    if (!refine.trim()) return;
    // The refinement is made for the engine whose schema the context names.
    const sameEngine = sameEngineCheck();
    try {
      const context = await draftingContext(datasets, targets);
      const answer = await invoke<[string, string[]]>("refine_pipeline_from_nl", { instruction: refine.trim(), specJson: text, context });
      if (!sameEngine()) return notifications.notify(REFINE_ENGINE_CHANGED, "error");
      const [json, warnings] = Array.isArray(answer) ? answer : [String(answer), []];
      edit(json);
      setRefine("");
      notifications.notify(warnings?.length ? `Refined with ${warnings.length} warning(s).` : "Pipeline refined — review the changes.", warnings?.length ? "warning" : "success");
    } catch (e) {
      notifications.notify(errorText(e), "error");
    }
  };

  const insertFromPalette = (item: PaletteDrop) => {
    const r = insertNode(text, item.partial as Omit<SpecNode, "id">, item.idHint);
    if (r.ok) {
      edit(r.text);
      setStep(r.id ?? null);
    } else notifications.notify(`Could not add node: ${r.error}`, "error");
  };

  // A document holds a stored pipeline only under that pipeline's own id.
  const state = storedAs === pipelineId ? savedState(specs, pipelineId, text, lastSave) : "Not saved";
  const saved = state !== "Not saved";
  const target = targets.find((t) => t.run_target_id === runTarget);
  const estimate = historyEstimate(runs);
  const editorSchedule = useMemo(() => ({ cron: schedule.cron, timezone: schedule.timezone, upstream: splitIds(schedule.upstream) }), [schedule]);
  const workspaceSchedules = useMemo(
    () => wsSchedules.filter((r) => r.pipelineId === pipelineId).map((r, i) => ({ id: `ws_${i}`, cron: r.cron ?? "", timezone: r.timezone ?? "", upstream: splitIds(r.upstream ?? "") })),
    [wsSchedules, pipelineId],
  );
  const templates = useMemo(() => templatesFrom(datasets), [datasets]);
  const saveLayout = (change: Partial<PanelLayout>) => {
    const next = { ...layout, ...change };
    setLayout(next);
    writeJson(LAYOUT_KEY, next);
  };
  const toggleLayout = (palette: boolean) => saveLayout({ palette });
  // Panels are resized by their corner; the new width is kept once the pointer is let go.
  const panels = useRef<HTMLDivElement>(null);
  const keepWidth = (key: "paletteWidth" | "stepWidth", el: HTMLElement, lo: number, hi: number) => {
    const total = panels.current?.clientWidth;
    if (!total) return;
    const width = clampWidth((el.offsetWidth / total) * 100, lo, hi);
    if (width !== layout[key]) saveLayout({ [key]: width });
  };

  const commitName = () => {
    if (editingName !== null && editingName.trim() && editingName !== name) setName(editingName.trim());
    setEditingName(null);
  };

  return (
    <section className="pipelines-screen" data-phase={phase}>
      <header className="pipelines-head form-area">
        <div className="menu-anchor" ref={anchorOf("builds")}>
          <button type="button" aria-haspopup="menu" aria-expanded={menu === "builds"} onClick={() => setMenu(menu === "builds" ? null : "builds")}>Builds ({specs.length})</button>
          {menu === "builds" && (
            <div className="menu" role="menu">
              <button type="button" role="menuitem" className="menu-item" onClick={() => startNew()}>New build</button>
              <button type="button" role="menuitem" className="menu-item" onClick={() => { setMenu(null); setDialog("draft"); }}>Describe a build…</button>
              {specs.map((s) => (
                <button key={s.pipeline_id} type="button" role="menuitem" className="menu-item" onClick={() => open(s)}>
                  <span>{s.pipeline_id === storedAs ? "● " : ""}{s.name || s.pipeline_id}</span>
                  <span className="small muted mono">{s.pipeline_id}</span>
                </button>
              ))}
            </div>
          )}
        </div>
        {editingName !== null ? (
          <input
            aria-label="Build name"
            autoFocus
            value={editingName}
            placeholder="Untitled build"
            onChange={(e) => setEditingName(e.target.value)}
            onBlur={commitName}
            onKeyDown={(e) => {
              if (e.key === "Enter") commitName();
              if (e.key === "Escape") setEditingName(null);
            }}
          />
        ) : (
          <h2
            className="build-name"
            tabIndex={0}
            role="button"
            aria-label={`Build name ${name || "Untitled build"}, rename`}
            onClick={() => setEditingName(name)}
            onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), setEditingName(name))}
          >
            {name || "Untitled build"}
          </h2>
        )}
        <span className={`chip saved-state ${state === "Saved" ? "tone-ok" : "tone-warn"}`}>{state}</span>
        <span className="grow" />
        {phase === "wrangle" && (
          <>
            <button type="button" onClick={() => setDialog("draft")}>Draft from NL</button>
            <button type="button" onClick={() => void startRun(true)}>Dry-run</button>
          </>
        )}
        <button type="button" className="primary" onClick={save}>Save</button>
        {targets.length > 0 && (
          <div className="menu-anchor" ref={anchorOf("runner")}>
            <button type="button" title={target ? `Runs on ${target.name}` : "Choose where this runs"} aria-haspopup="menu" onClick={() => setMenu(menu === "runner" ? null : "runner")}>
              {target ? target.name : "Choose runner"}
            </button>
            {menu === "runner" && (
              <div className="menu" role="menu">
                {targets.map((t) => (
                  <button key={t.run_target_id} type="button" role="menuitem" className="menu-item" onClick={() => chooseTarget(t.run_target_id)}>
                    <span>{t.name}</span>
                    <span className="small muted">{runTargetKind(t.kind).label}</span>
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
        <button type="button" onClick={() => void startRun(true)} title="Dry run">Dry run</button>
        <button type="button" onClick={() => void startRun(false)}>Run</button>
        <div className="menu-anchor" ref={anchorOf("more")}>
          <button type="button" aria-haspopup="menu" onClick={() => setMenu(menu === "more" ? null : "more")}>More actions</button>
          {menu === "more" && (
            <div className="menu right" role="menu">
              <button type="button" role="menuitem" className="menu-item" onClick={checkSetup}>Check setup</button>
              {saved && <button type="button" role="menuitem" className="menu-item" onClick={() => { setMenu(null); setDialog("delete"); }}>Delete build…</button>}
            </div>
          )}
        </div>
      </header>
      <div className="pipelines-strip form-area">
        <button type="button" title="Clone the current pipeline as a new draft" onClick={() => startNew(text, `Copy of ${name}`)}>Clone</button>
        <div className="menu-anchor" ref={anchorOf("templates")}>
          <button type="button" aria-haspopup="menu" onClick={() => setMenu(menu === "templates" ? null : "templates")}>Start from template…</button>
          {menu === "templates" && (
            <div className="menu" role="menu">
              {templates.length === 0 ? (
                <div className="small menu-note">
                  <strong>No catalog datasets yet</strong>
                  <p className="muted">Connect a source first — templates wire themselves to real datasets so the pipeline doesn't fail on placeholders.</p>
                </div>
              ) : (
                templates.map((t) => (
                  <button key={t.key} type="button" role="menuitem" className="menu-item" onClick={() => startNew(t.spec, t.name)}>{t.name}</button>
                ))
              )}
            </div>
          )}
        </div>
        <span className="chip" title="Where this build is in its life">Stage: {stageHint(runs)}</span>
        {estimate && <span className="chip" title={estimate.tooltip}>{estimate.text}</span>}
      </div>
      <div role="tablist" className="pipelines-tabs">
        {(["Build", "Code", "Settings", "Runs", "Govern"] as Tab[]).map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>
            {t}
            {t === "Runs" ? ` · ${runs.length}` : t === "Govern" ? ` · ${ruleCount}` : ""}
          </button>
        ))}
      </div>
      <div className="pipelines-body" role="tabpanel" aria-label={tab}>
        {tab === "Build" && (
          <div className="build-panels" ref={panels}>
            {layout.palette ? (
              <div className="panel-slot" style={{ width: `${layout.paletteWidth}%` }} onPointerUp={(e) => keepWidth("paletteWidth", e.currentTarget, 14, 28)}>
              <NodePalette text={text} datasets={datasets} runTargetKind={target?.kind ?? "local_filesystem"} onRefreshCatalog={loadCatalog} onInsert={insertFromPalette} onClose={() => toggleLayout(false)} />
              </div>
            ) : (
              <button type="button" className="reopen-palette" onClick={() => toggleLayout(true)}>Add step</button>
            )}
            <div className="canvas-column">
              <Suspense fallback={<p className="muted">Loading canvas…</p>}>
                {/* Each pipeline gets a fresh canvas, fitted to its own graph. */}
                <PipelineCanvas
                  key={pipelineId}
                  text={text}
                  selected={step}
                  onSelect={setStep}
                  onEdit={edit}
                  editorSchedule={editorSchedule}
                  workspaceSchedules={workspaceSchedules}
                  onUndo={undoEdit}
                  onRedo={redoEdit}
                  canUndo={canUndo(history)}
                  canRedo={canRedo(history)}
                />
              </Suspense>
              <div className="refine-box form-area row">
                <input aria-label="Ask Varnoth to change this build" placeholder='Ask Varnoth to change this build… e.g. "make it incremental"' value={refine} onChange={(e) => setRefine(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void doRefine()} />
                <button type="button" disabled={!refine.trim()} onClick={doRefine}>Update</button>
              </div>
            </div>
            {step && (
              <aside className="step-panel" aria-label="Step properties" style={{ width: `${layout.stepWidth}%` }} onPointerUp={(e) => keepWidth("stepWidth", e.currentTarget, 16, 50)}>
                <div className="panel-head"><strong>Step properties</strong><button type="button" className="ghost" aria-label="Close step properties" onClick={() => setStep(null)}>×</button></div>
                <StepProperties text={text} stepId={step} pipelineId={pipelineId} onEdit={edit} />
              </aside>
            )}
          </div>
        )}
        {tab === "Code" && <CodeTab text={text} pipelineId={pipelineId} runTargetId={runTarget} targets={targets} onTarget={chooseTarget} />}
        {tab === "Settings" && (
          <SettingsTab pipelineId={pipelineId} name={name} owner={owner} schedule={schedule} text={text} onId={(id) => { setPipelineId(id); setIdTyped(true); }} onName={setName} onOwner={setOwner} onSchedule={setSchedule} onEdit={edit} />
        )}
        {tab === "Runs" && <RunsTab runs={runs} selected={selectedRun} logs={logs} reports={reports} onSelect={setSelectedRun} onRefresh={() => void loadRuns().then(loadRunDetail)} />}
        {tab === "Govern" && (
          <Suspense fallback={<p className="muted">Loading…</p>}>
            <GovernTab pipelineId={pipelineId} selectedStep={step} datasets={datasets} rules={rules.data ?? NO_RULES} rulesError={rules.error} onRulesChanged={() => void rules.reload()} />
          </Suspense>
        )}
      </div>
      {dialog === "check" && check && (
        <Dialog
          title={check.valid ? "DAG is valid" : "DAG has issues"}
          className="form-area"
          onClose={closeDialog}
          closeOnBackdrop
          actions={<button type="button" onClick={closeDialog}>Close</button>}
        >
          {check.valid ? <p>All steps and edges are correctly connected.</p> : <ul>{check.errors.map((e) => <li key={e}>{e}</li>)}</ul>}
        </Dialog>
      )}
      {dialog === "delete" && (
        <Dialog
          title="Delete pipeline?"
          className="form-area"
          onClose={closeDialog}
          closeOnBackdrop
          actions={
            <>
              <button type="button" onClick={closeDialog}>Cancel</button>
              <button type="button" className="danger" onClick={() => void remove()}>Delete</button>
            </>
          }
        >
          <p>This will permanently delete {name} ({storedAs ?? pipelineId}) and its stored specification.</p>
        </Dialog>
      )}
      {dialog === "draft" && <DraftDialog datasets={datasets} targets={targets} onDraft={adoptDraft} onClose={closeDialog} />}
    </section>
  );
}

function DraftDialog({ datasets, targets, onDraft, onClose }: { datasets: CatalogDataset[]; targets: RunTargetRow[]; onDraft: (d: Draft) => void; onClose: () => void }) {
  // The context is the active engine's schema and samples: each install reads it again.
  const epoch = useRecordEpoch();
  const context = useLoader(() => draftingContext(datasets, targets), [datasets, targets, epoch]).data;
  return (
    <Dialog title="Describe a build" className="form-area draft-dialog" onClose={onClose} closeOnBackdrop closeButton={{ text: "Close" }}>
      <DraftBox kind="pipeline" context={context} placeholder="Describe what this pipeline should do" failurePrefix="Could not create build: " disabled={context === undefined} engineBound onDraft={onDraft} />
    </Dialog>
  );
}
