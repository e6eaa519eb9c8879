import "./dashboards.css";
import { lazy, Suspense, useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import type { Invoke } from "../ask/queryJob";
import { schemaTextOf, tableNames } from "../ask/schemaText";
import { asList } from "../common/asList";
import { RichText } from "../common/RichText";
import { useLoader } from "../common/useLoader";
import { useStore } from "../common/useStore";
import { Tabs } from "../common/Tabs";
import { DRILL_CONTEXT_KEY, writeJson } from "../prefs/storage";
import { normalizeConfig, storedCopy, type Widget } from "./dashboardDoc";
import { dashboardProposalInput, newestFirst, widgetCount, type SavedDashboard } from "./dashboardPayloads";
import { dashboardStore } from "./dashboardStore";
import { runInStore } from "./runInStore";
import { askPrefill } from "./drill";
import { askStore, setTab as setAskTab } from "../ask/askState";
import { useRecordEpoch } from "../sources/sameEngine";
import { buildStoryContext, generateStory, type StoryContext } from "./storyRun";
import { CuratedDashboards } from "./CuratedDashboards";
import { SnapshotDiffDialog } from "./SnapshotDiffDialog";
import { WidgetCard } from "./WidgetCard";
import { WidgetEditor } from "./WidgetEditor";

const DashboardGrid = lazy(() => import("./DashboardGrid").then((m) => ({ default: m.DashboardGrid })));

const PublishTab = lazy(() => import("../publish/PublishTab").then((m) => ({ default: m.PublishTab })));

type ScreenTab = "canvas" | "gallery" | "recent" | "shared" | "publish";
const TABS = [["canvas", "Dashboard"], ["gallery", "Gallery"], ["recent", "Recent"], ["shared", "Shared"], ["publish", "Publish"]] as const;

// Charts drawn at once; the rest as they scroll into view.
const EAGER_CHARTS = 4;
const NONE_SAVED: SavedDashboard[] = [];

const isDark = () => document.documentElement.dataset.mode === "dark";

// Dashboards: the canvas of SQL widgets with its runs, approval and snapshot diff, and the Build
// gallery of saved dashboards.
export function DashboardsScreen({ onNavigate }: { onNavigate?: (target: string) => void }) {
  const state = useStore(dashboardStore);
  const { doc } = state;
  const [tab, setTab] = useState<ScreenTab>("canvas");
  const [editing, setEditing] = useState<Widget | null>(null);
  const [diffOpen, setDiffOpen] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [newName, setNewName] = useState("");
  const [newDescription, setNewDescription] = useState("");
  const [goal, setGoal] = useState("");
  const [story, setStory] = useState<StoryContext | null>(null);
  const [storyBusy, setStoryBusy] = useState(false);
  // Candidates are another engine's SQL once an engine is installed: they are built again.
  const epoch = useRecordEpoch();
  useEffect(() => setStory(null), [epoch]);

  // Runs an action whose failure is shown as the notice, after `failure` when given.
  const withNotice = (work: () => Promise<void>, failure = "") => work().catch((e) => setNotice(failure + errorText(e)));

  // A failed read keeps the last list and says why in the notice.
  const savedList = useLoader(() =>
    invoke("get_dashboards").then(asList<SavedDashboard>, (e) => {
      setNotice(errorText(e));
      throw e;
    }),
  );
  const saved = savedList.data ?? NONE_SAVED;
  const loadSaved = savedList.reload;

  const run = () => void runInStore(dashboardStore, invoke as Invoke);
  const rename = (name: string) => dashboardStore.apply((s) => ({ ...s, doc: { ...s.doc, meta: { ...s.doc.meta, name } } }));

  const loadConfiguration = (configuration: string, savedId: number | null) => {
    dashboardStore.load(normalizeConfig(configuration, doc.ui, Date.now()), savedId);
    setTab("canvas");
    run();
  };

  const queue = () =>
    withNotice(async () => {
      await invoke("enqueue_unified_proposal", { input: dashboardProposalInput(doc) });
      setNotice("Queued for approval. Approve it in Decisions to save the dashboard and its layout snapshot.");
    }, "Could not queue the dashboard: ");

  const save = () =>
    withNotice(async () => {
      await invoke("save_dashboard", { name: doc.meta.name.trim() || "Untitled dashboard", description: doc.meta.description, configuration: JSON.stringify(storedCopy(doc)) });
      setNotice(`Dashboard "${doc.meta.name.trim() || "Untitled dashboard"}" saved.`);
      await loadSaved();
    });

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    await withNotice(async () => {
      await invoke("save_dashboard", { name, description: newDescription.trim() || null, configuration: "{}" });
      setNotice(`Dashboard "${name}" created.`);
      setNewName("");
      setNewDescription("");
      await loadSaved();
    });
  };

  const draft = () =>
    withNotice(async () => {
      // Without a schema there is nothing to chart: no proposal is asked for.
      const schemaJson = schemaTextOf(await safeInvoke("get_schema_info"));
      if (tableNames(schemaJson).length === 0) return setNotice("Connect a data source first so we know what data to chart.");
      const answer = await invoke<{ status?: string }>("enqueue_auto_dashboard_proposal", { goal: goal.trim() || "Overview dashboard", schemaJson });
      setNotice(answer?.status === "approved" ? "Dashboard built." : "Saved as a draft. Open Agents to finish approving it.");
      await loadSaved();
    });

  const storyStep = async (step: "context" | "generate") => {
    setStoryBusy(true);
    const deps = { invoke: invoke as Invoke, say: (line: string) => dashboardStore.say(line) };
    try {
      if (step === "context") setStory(await buildStoryContext(deps));
      else if (story) {
        const llm = await safeInvoke<{ provider?: string }>("get_llm_config");
        const widgets = await generateStory(story, { ...deps, provider: llm?.provider ?? null });
        if (widgets) dashboardStore.setWidgets(widgets);
      }
    } finally {
      setStoryBusy(false);
    }
  };

  const drillTo = (question: string) => {
    askPrefill.apply(() => question);
    askStore.apply((s) => setAskTab(s, "ask"));
    onNavigate?.("query");
  };

  const opsDrill = (d: SavedDashboard) => {
    writeJson(DRILL_CONTEXT_KEY, { source: "dashboard_tile", title: d.name }, "session");
    onNavigate?.("monitor");
  };

  const applyEdit = (w: Widget, rerun: boolean) => {
    setEditing(null);
    dashboardStore.updateWidget(w.id, () => ({ ...w, queryResult: rerun ? undefined : w.queryResult }));
    if (rerun) run();
  };

  const gallery = tab === "recent" ? newestFirst(saved) : saved;

  return (
    <div className="dashboards-screen form-area" data-phase="dashboards">
      <header className="screen-head">
        <h2>Dashboards</h2>
        {state.running && <button type="button" onClick={() => dashboardStore.apply((s) => ({ ...s, cancelRequested: true }))}>Stop</button>}
      </header>
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="Build" />
      {notice && <p className="notice" role="status">{notice}</p>}
      {tab === "canvas" ? (
        <>
          <div className="row dashboard-bar">
            <label className="grow">
              <span className="sr-only">Dashboard name</span>
              <input value={doc.meta.name} placeholder="Dashboard name" onChange={(e) => rename(e.target.value)} />
            </label>
            <button type="button" className="primary" disabled={state.running || !doc.widgets.length} onClick={run}>{state.running ? "Running…" : "Refresh"}</button>
            <button type="button" disabled={!doc.widgets.length} onClick={() => void save()}>Save</button>
            <button type="button" disabled={!doc.widgets.length} onClick={() => void queue()}>Queue for approval</button>
            <button type="button" onClick={() => setDiffOpen(true)}>Snapshot diff</button>
            <button type="button" disabled={!doc.widgets.length || state.running} onClick={() => void import("./exportPdf").then((m) => m.exportDashboardPdf(doc, (line) => dashboardStore.say(line)))}>Export PDF</button>
          </div>
          <div className="row story-bar">
            <button type="button" disabled={storyBusy} onClick={() => void storyStep("context")}>Build context</button>
            <button type="button" disabled={storyBusy || !story?.candidates.length} onClick={() => void storyStep("generate")}>Generate story dashboard</button>
          </div>
          {state.progress && <p className="muted small" role="status">Executing dashboard queries ({state.progress.done}/{state.progress.total})</p>}
          {state.lastRun && !state.running && (
            <p className="muted small run-summary">{(state.lastRun.totalMs / 1000).toFixed(1)}s · first widget {state.lastRun.firstWidgetMs ?? 0}ms · {state.lastRun.cacheHits} from cache</p>
          )}
          {state.lines.length > 0 && (
            <ul className="run-lines small" aria-label="Run messages">{state.lines.map((l, i) => <li key={i}><RichText text={l} /></li>)}</ul>
          )}
          {doc.widgets.length === 0 ? (
            <p className="muted empty-canvas">An empty canvas. Ask for several charts, or use “Add to dashboard” on an answer in Ask.</p>
          ) : (
            <Suspense fallback={<p className="muted">Loading layout…</p>}>
              <DashboardGrid
                widgets={doc.widgets}
                layout={doc.ui.layout}
                onLayout={(layout) => dashboardStore.apply((s) => ({ ...s, doc: { ...s.doc, ui: { ...s.doc.ui, layout } } }))}
                render={(w, i) => <WidgetCard widget={w} palette={doc.ui.palette} dark={isDark()} eager={i < EAGER_CHARTS} onDrill={drillTo} onEdit={() => setEditing(w)} onDelete={() => dashboardStore.removeWidget(w.id)} />}
              />
            </Suspense>
          )}
          <CuratedDashboards onLoad={loadConfiguration} onOpsDrill={opsDrill} />
        </>
      ) : tab === "publish" ? (
        <Suspense fallback={<p className="muted">Loading…</p>}>
          <PublishTab onOpenPipeline={() => onNavigate?.("pipelines")} />
        </Suspense>
      ) : (
        <section className="build-gallery" aria-label={tab === "recent" ? "Recent dashboards" : "Dashboard gallery"}>
          <div className="row new-dashboard">
            <input aria-label="New dashboard name" placeholder="Name" value={newName} onChange={(e) => setNewName(e.target.value)} />
            <input aria-label="New dashboard description" placeholder="Description (optional)" value={newDescription} onChange={(e) => setNewDescription(e.target.value)} />
            <button type="button" className="primary" disabled={!newName.trim()} onClick={() => void create()}>New Dashboard</button>
          </div>
          <div className="card draft-dashboard">
            <h4>Build a dashboard with AI</h4>
            <div className="row">
              <input aria-label="Dashboard goal" placeholder="Overview dashboard" value={goal} onChange={(e) => setGoal(e.target.value)} />
              <button type="button" onClick={() => void draft()}>Draft a dashboard</button>
            </div>
          </div>
          {gallery.length === 0 ? <p className="muted">No saved dashboards yet.</p> : (
            <div className="dashboard-cards">
              {gallery.map((d) => (
                <button key={d.id} type="button" className="card dashboard-card" onClick={() => loadConfiguration(d.configuration ?? "{}", d.id)}>
                  <strong>{d.name}</strong>
                  <span className="muted small">{d.description?.trim() || "No description provided."}</span>
                  <span className="muted small">{widgetCount(d)} chart(s) · {d.created_at ?? ""}</span>
                </button>
              ))}
            </div>
          )}
        </section>
      )}
      {editing && <WidgetEditor widget={editing} onApply={applyEdit} onCancel={() => setEditing(null)} />}
      {diffOpen && <SnapshotDiffDialog onClose={() => setDiffOpen(false)} />}
    </div>
  );
}
