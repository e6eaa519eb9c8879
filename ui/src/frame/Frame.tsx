import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { AiOverlay } from "../ai/AiOverlay";
import { adaptiveAppearance } from "../appearance/adaptive";
import { useAppearance } from "../appearance/AppearanceContext";
import { readStoredAppearance } from "../appearance/appearanceState";
import { startAppearance } from "../appearance/startAppearance";
import { dashboardLook } from "../appearance/styleProfiles";
import { AskScreen } from "../ask/AskScreen";
import { catalogTargetOf } from "../ask/askDirectives";
import { ambientAsk, askStore, openQuery, setGrounding, setLineageHint, setMounted, setTab, type AskTab } from "../ask/askState";
import { askChartPick } from "../charts/chartPick";
import { loadLineageHint } from "../ask/lineageHint";
import { ROUTE_TARGETS } from "../ask/askRouting";
import { invoke, listenPageEvent, requestPageAction } from "../bridge";
import { catalogListing } from "../catalog/catalogListing";
import { useStore } from "../common/useStore";
import { DictionaryDialog } from "../dictionary/DictionaryDialog";
import { HelpDrawer } from "../help/HelpDrawer";
import { ShortcutsSheet } from "../help/ShortcutsSheet";
import { HomeScreen } from "../home/HomeScreen";
import { stageSignals, type HomeCounts } from "../home/homeSummary";
import { InspectorDrawer } from "../inspector/InspectorDrawer";
import { appModeForPhase, framedEmptyState, PHASES, phaseForAppMode, stageForPhase, STAGES, type AppMode, type Phase, type Stage } from "../nav/navigation";
import { recall, remember, type PhaseMemory } from "../nav/phaseMemory";
import { notifications } from "../notify/notificationQueue";
import { Notifications } from "../notify/Notifications";
import { CommandPalette } from "../palette/CommandPalette";
import type { PaletteItem } from "../palette/paletteModel";
import { preferences } from "../prefs/appPreferences";
import { canvasScrollKey, readText, STORAGE_KEYS, writeText } from "../prefs/storage";
import { activity, isWorking } from "../progress/activity";
import { ProgressLineBar } from "../progress/ProgressLine";
import { DataSetupDrawer } from "../search/DataSetupDrawer";
import { datasetId } from "../search/quickSearch";
import { useCatalogItems } from "../search/useCatalogItems";
import type { ShortcutAction } from "../shortcuts/shortcuts";
import { useCacheReset, useStartup } from "../startup/useStartup";
import { EmptyState } from "./EmptyState";
import { GraphLens } from "./GraphLens";
import { Rail } from "./Rail";
import { StatusBar } from "./StatusBar";
import { activeConnection, installsAsked, profileKeyHere } from "../sources/activeConnection";
import { revealDismissed } from "../sources/schemaReveal";
import { useIdentity } from "../identity/IdentityContext";
import { ONBOARDING_DISMISSED_KEY, onboardingOpens } from "../onboarding/onboarding";
import { TitleBar } from "./TitleBar";
import { useFrameKeys } from "./useFrameKeys";
import { Welcome } from "./Welcome";

// Screens other than Ask load as their own chunks when first shown.
const ProfileScreen = lazy(() => import("../profile/ProfileScreen").then((m) => ({ default: m.ProfileScreen })));
const SourcesScreen = lazy(() => import("../sources/SourcesScreen").then((m) => ({ default: m.SourcesScreen })));
const SettingsScreen = lazy(() => import("../settings/SettingsScreen").then((m) => ({ default: m.SettingsScreen })));
const DecisionsScreen = lazy(() => import("../decisions/DecisionsScreen").then((m) => ({ default: m.DecisionsScreen })));
const AgentScreen = lazy(() => import("../decisions/AgentScreen").then((m) => ({ default: m.AgentScreen })));
const MonitorScreen = lazy(() => import("../monitor/MonitorScreen").then((m) => ({ default: m.MonitorScreen })));
const DashboardsScreen = lazy(() => import("../dashboards/DashboardsScreen").then((m) => ({ default: m.DashboardsScreen })));
const QualityScreen = lazy(() => import("../quality/QualityScreen").then((m) => ({ default: m.QualityScreen })));
const GovernScreen = lazy(() => import("../quality/GovernScreen").then((m) => ({ default: m.GovernScreen })));
const CatalogScreen = lazy(() => import("../catalog/CatalogScreen").then((m) => ({ default: m.CatalogScreen })));
const PipelinesScreen = lazy(() => import("../pipelines/PipelinesScreen").then((m) => ({ default: m.PipelinesScreen })));
const SchemaRevealDialog = lazy(() => import("../sources/SchemaRevealDialog"));
const ConnectionsOverlay = lazy(() => import("../sources/ConnectionsOverlay"));
const SettingsDialog = lazy(() => import("../settings/SettingsDialog"));
const OnboardingDialog = lazy(() => import("../onboarding/OnboardingDialog"));

// The screens loaded on demand, by phase. The snapshot lab is the catalog's Snapshots section and
// the corpus the Agent phase's Documents tab.
function onDemandScreen(phase: Exclude<Phase, "home" | "query" | "sql_lab">, go: (target: string) => void): ReactNode {
  switch (phase) {
    case "profile": return <ProfileScreen />;
    case "connect": return <SourcesScreen />;
    case "configure": return <SettingsScreen />;
    case "dashboards": case "publish": return <DashboardsScreen onNavigate={go} />;
    case "quality": case "contracts": return <QualityScreen phase={phase} />;
    case "govern": return <GovernScreen />;
    case "model": case "graph": case "snapshot_lab": return <CatalogScreen phase={phase} onNavigate={go} />;
    case "agent": return <AgentScreen onNavigate={go} />;
    case "unstructured": return <AgentScreen onNavigate={go} initialTab="documents" />;
    case "agent_controls": return <DecisionsScreen onNavigate={go} />;
    case "monitor": return <MonitorScreen />;
    case "pipelines": case "wrangle": return <PipelinesScreen phase={phase} />;
  }
}

type Overlay = "palette" | "help" | "shortcuts" | "lens" | "dictionary" | null;

// Phases are the canvas; words that are not phases ("explore", "catalog") go through the app
// mode tables.
function toPhase(target: string): Phase {
  return (PHASES as readonly string[]).includes(target) ? (target as Phase) : phaseForAppMode(appModeForPhase(target));
}

export function Frame() {
  const { adopt } = useAppearance();
  const prefs = useStore(preferences);
  const [phase, setPhase] = useState<Phase>("home");
  const [appMode, setAppMode] = useState<AppMode>("home");
  const [overlay, setOverlay] = useState<Overlay>(null);
  const [ai, setAi] = useState(false);
  const [inspector, setInspector] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  // Dashboard focus mode: the canvas takes the data-setup drawer's room; the rail stays, so
  // every screen is still one click away.
  const [focus, setFocus] = useState(false);
  const [welcome, setWelcome] = useState(() => readText(STORAGE_KEYS.firstRun) !== "false");
  const [counts, setCounts] = useState<HomeCounts | null>(null);
  const memory = useRef<PhaseMemory>({});
  const { activeWorkspace } = useIdentity();
  const workspaceId = activeWorkspace?.id ?? null;
  const { startup, session: startSession, offline, accuracyMode } = useStartup(phase, workspaceId);
  const activation = useStore(activeConnection);
  const session = activation?.session ?? startSession;
  const activeKey = profileKeyHere(activation);
  const [connections, setConnections] = useState<"manager" | "quick" | null>(null);
  const [reveal, setReveal] = useState<string[] | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [onboarding, setOnboarding] = useState(false);
  const ask = useStore(askStore);
  const work = useStore(activity);
  useCacheReset(startup ? session : null);

  // Each install that connects (a mount, Connect, an activation, the one at start included) asked
  // while this frame is up offers the schema reveal once, unless this workspace dismissed it; a
  // record carried over from another workspace's frame offers nothing here.
  const offered = useRef(installsAsked());
  useEffect(() => {
    if (!activation?.reveal || activation.asked <= offered.current) return;
    let live = true;
    const { asked, session: { tables } } = activation;
    const offer = (dismissed: boolean) => {
      if (!live) return;
      offered.current = asked;
      if (!dismissed) setReveal(tables);
    };
    invoke("list_workspace_preferences", workspaceId ? { workspaceId } : {}).then((prefs) => offer(revealDismissed(prefs)), () => offer(false));
    return () => void (live = false);
  }, [activation, workspaceId]);

  const relisted = useStore(catalogListing);
  const datasets = useMemo(() => relisted ?? startup?.catalogDatasets ?? [], [relisted, startup]);

  // Leaving a phase keeps its app mode, tab, SQL and chart type; coming back restores them.
  const at = useRef<{ phase: Phase; appMode: AppMode }>({ phase: "home", appMode: "home" });
  const go = useCallback((target: string) => {
    const next = toPhase(target);
    const { phase: current, appMode } = at.current;
    const ask = askStore.value;
    const onAsk = (p: Phase) => p === "query" || p === "sql_lab";
    memory.current = remember(memory.current, current, { appMode, tab: current === "query" ? ask.tab : null, sql: ask.sql, chartType: onAsk(current) ? askChartPick.value : null });
    const back = recall(memory.current, next);
    const mode = back?.appMode ?? appModeForPhase(target);
    at.current = { phase: next, appMode: mode };
    setPhase(next);
    setAppMode(mode);
    if (next === "query" && back?.tab) askStore.apply((s) => setTab(s, back.tab as AskTab));
    if (onAsk(next) && back) askChartPick.apply(() => back.chartType);
    // Dashboards open in focus mode when the preference says so.
    setFocus((next === "dashboards" || next === "publish") && preferences.value.dashboardFocusMode);
    // Ask holds the conversation itself; the floating overlay does not follow the user there.
    if (next === "query") setAi(false);
    if (readText(STORAGE_KEYS.perfTrace) === "1") performance.mark?.(`zolan_phase_${next}`);
  }, []);

  // Application preferences: loaded once; they set the colour mode and preset at start (see
  // startAppearance) and the adaptive mode sets the dashboards' palette as the app mode changes.
  useEffect(() => {
    preferences.load().then((p) => adopt(startAppearance(readStoredAppearance(), p, new Date())));
  }, [adopt]);
  useEffect(() => {
    const auto = adaptiveAppearance(prefs.adaptiveMode, new Date(), appMode, prefs.defaultPalette);
    if (auto.palette && auto.palette !== dashboardLook.value.palette) dashboardLook.set({ ...dashboardLook.value, palette: auto.palette });
  }, [appMode, prefs.adaptiveMode, prefs.defaultPalette]);

  const { recent, favorites, selected, openItem, openDataset, search, favorite } = useCatalogItems(go, datasets, session.tables);

  // The selected dataset grounds Ask's prompts, with its lineage hint when one can be read; Ask
  // also reads what is mounted.
  const target = useMemo(() => catalogTargetOf(datasets.find((d) => datasetId(d) === selected)), [datasets, selected]);
  useEffect(() => askStore.apply((s) => setGrounding(s, target)), [target]);
  useEffect(() => askStore.apply((s) => setMounted(s, { source: session.profileKey ?? session.label, tables: session.tables, signature: session.schemaSignature, epoch: session.epoch })), [session]);
  useEffect(() => {
    void loadLineageHint((name, args) => invoke(name, args), selected).then((hint) => askStore.apply((s) => setLineageHint(s, selected, hint)));
  }, [selected]);

  // Questions and SQL sent from anywhere in the page open Ask with them.
  useEffect(() => {
    const offQuery = listenPageEvent("zolan:open-query", (d) => {
      go("query");
      askStore.apply((s) => openQuery(s, d?.sql ?? ""));
    });
    const offAsk = listenPageEvent("zolan:ambient-ask", (d) => {
      go("query");
      askStore.apply((s) => ambientAsk(s, d?.prompt ?? ""));
    });
    return () => {
      offQuery();
      offAsk();
    };
  }, [go]);

  const toggle = useCallback((o: Exclude<Overlay, null>) => setOverlay((cur) => (cur === o ? null : o)), []);
  const onKey = useCallback(
    (action: ShortcutAction) => {
      switch (action.kind) {
        case "palette":
        case "help":
        case "shortcuts":
        case "lens":
          return toggle(action.kind);
        case "inspector": return setInspector((v) => !v);
        case "overlay": return setAi((v) => !v);
        case "goto": return go(action.phase);
        case "rail": return setCollapsed((c) => !c);
        case "escape":
          if (overlay) return setOverlay(null);
          if (ai) return setAi(false);
          if (focus) return setFocus(false);
          return setInspector(false);
      }
    },
    [go, toggle, overlay, ai, focus],
  );
  useFrameKeys(phase, onKey);

  const pick = (item: PaletteItem) => {
    setOverlay(null);
    const effect = item.effect;
    if (effect.kind === "goto") go(effect.phase);
    else if (effect.kind === "open-ai") setAi(false);
    else if (effect.kind === "recent") openItem(effect.key);
    else if (effect.kind === "dry-run") {
      go("pipelines");
      requestPageAction("zolan:pipeline-dry-run", { source: "header" });
      notifications.notify("Pipelines: stub dry-run requested for the current draft id.");
    }
  };

  const closeWelcome = () => {
    writeText(STORAGE_KEYS.firstRun, "false");
    setWelcome(false);
  };

  // The onboarding of an empty workspace, once the start-up reads are in and the welcome is closed.
  useEffect(() => {
    if (startup && !welcome && onboardingOpens(true, session.tables.length, readText(ONBOARDING_DISMISSED_KEY))) setOnboarding(true);
    // Only when the start-up reads arrive or the welcome closes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [startup, welcome]);

  const signals = counts ? stageSignals(counts) : null;
  const badges: Partial<Record<Stage, number>> = {};
  if (signals) for (const s of STAGES) badges[s.id] = Number(signals[s.id].badge ?? 0);
  const stage = stageForPhase(phase);
  const showDataSetup = prefs.showRightSidebar;
  const noData = startup !== null && datasets.length === 0 && session.tables.length === 0;
  const emptyState = noData ? framedEmptyState(phase) : null;

  return (
    <div className="frame">
      <TitleBar
        phase={phase}
        working={isWorking(work)}
        offline={offline}
        connection={session.label}
        dataSetupShown={showDataSetup}
        onHome={() => go("home")}
        onPalette={() => setOverlay("palette")}
        onHelp={() => toggle("help")}
        onDictionary={() => setOverlay("dictionary")}
        onToggleDataSetup={() => preferences.update({ showRightSidebar: !showDataSetup })}
        onConnection={() => setConnections("manager")}
        onSettings={() => setSettingsOpen(true)}
      />
      <ProgressLineBar />
      <div className="frame-body">
        <Rail phase={phase} collapsed={collapsed} badges={badges} onNavigate={go} onToggle={() => setCollapsed((c) => !c)} onLens={() => setOverlay("lens")} />
        <main
          className="canvas"
          key={phase}
          ref={(el) => {
            // A canvas comes back scrolled where it was left.
            if (el && !el.dataset.restored) {
              el.dataset.restored = "1";
              el.scrollTop = Number(readText(canvasScrollKey(phase), "session")) || 0;
            }
          }}
          onScroll={(e) => writeText(canvasScrollKey(phase), String(Math.round(e.currentTarget.scrollTop)), "session")}
        >
          {phase === "home" ? (
            <HomeScreen onNavigate={go} onManageConnections={() => setConnections("manager")} onCounts={setCounts} activeProfileKey={activeKey} />
          ) : phase === "query" || phase === "sql_lab" ? (
            <AskScreen empty={noData} onNavigate={go} openTab={phase === "sql_lab" ? "sql" : undefined} />
          ) : (
            <Suspense fallback={<p className="muted">Loading…</p>}>
              {emptyState && <EmptyState phase={emptyState} headed={false} />}
              {onDemandScreen(phase, go)}
            </Suspense>
          )}
        </main>
        {focus && <p className="focus-hint muted small" role="status">Focus mode · Esc to leave</p>}
        {showDataSetup && !focus && (
          <DataSetupDrawer
            session={session}
            datasets={datasets}
            selected={selected}
            recent={recent}
            favorites={favorites}
            onSearch={search}
            onOpen={openItem}
            onPick={openDataset}
            onToggleFavorite={favorite}
            onManage={() => go("connect")}
          />
        )}
        {inspector && <InspectorDrawer onClose={() => setInspector(false)} chatTurns={ask.conversation.length} />}
      </div>
      <StatusBar
        connection={session.label}
        running={work.job}
        sources={datasets.length || session.tables.length}
        issues={counts?.recentFailedRuns ?? 0}
        offline={offline}
        accuracyMode={accuracyMode}
        onInspector={() => setInspector(true)}
        onPalette={() => setOverlay("palette")}
      />
      {overlay === "palette" && (
        <CommandPalette
          phase={phase}
          recent={recent}
          onPick={pick}
          onSearch={(q) => {
            setOverlay(null);
            const message = search(q);
            if (message) notifications.notify(message, "warning");
          }}
          onClose={() => setOverlay(null)}
        />
      )}
      {overlay === "help" && <HelpDrawer phase={phase} onClose={() => setOverlay(null)} onGo={go} />}
      {overlay === "shortcuts" && <ShortcutsSheet onClose={() => setOverlay(null)} />}
      {overlay === "lens" && <GraphLens from={stage} onClose={() => setOverlay(null)} />}
      {overlay === "dictionary" && <DictionaryDialog onClose={() => setOverlay(null)} />}
      {ai && <AiOverlay onClose={() => setAi(false)} onOpen={(route) => go(ROUTE_TARGETS[route])} />}
      {welcome && <Welcome onClose={closeWelcome} />}
      {(settingsOpen || onboarding) && (
        <Suspense fallback={null}>
          {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
          {onboarding && !settingsOpen && !connections && !reveal && (
            <OnboardingDialog
              tablesMounted={session.tables.length}
              onConnect={() => setConnections("quick")}
              onAsk={() => {
                setOnboarding(false);
                go("query");
              }}
              onClose={() => setOnboarding(false)}
            />
          )}
        </Suspense>
      )}
      {(reveal || connections) && (
        <Suspense fallback={null}>
          {connections && <ConnectionsOverlay start={connections} workspaceId={workspaceId} activeKey={activeKey} onClose={() => setConnections(null)} />}
          {reveal && !connections && <SchemaRevealDialog tables={reveal} workspaceId={workspaceId} onClose={() => setReveal(null)} />}
        </Suspense>
      )}
      <Notifications />
    </div>
  );
}
