import { useCallback, useEffect, useRef, useState } from "react";
import { adaptiveAppearance } from "../appearance/adaptive";
import { useAppearance } from "../appearance/AppearanceContext";
import { emitPageEvent, listenPageEvent, safeInvoke } from "../bridge";
import { HelpDrawer } from "../help/HelpDrawer";
import { ShortcutsSheet } from "../help/ShortcutsSheet";
import { AskBar, type AskBarHandle } from "../home/AskBar";
import { HomeScreen, readActiveProfile } from "../home/HomeScreen";
import { stageSignals, type HomeCounts } from "../home/homeSummary";
import { InspectorDrawer } from "../inspector/InspectorDrawer";
import { appModeForPhase, PHASES, phaseForAppMode, stageForPhase, STAGES, type AppMode, type Phase, type Stage } from "../nav/navigation";
import { notifications } from "../notify/notificationQueue";
import { Notifications } from "../notify/Notifications";
import { CommandPalette } from "../palette/CommandPalette";
import { asKeyList, RECENT_LIMIT, type PaletteItem } from "../palette/paletteModel";
import { bridgeBackend, PreferenceStore } from "../prefs/appPreferences";
import { readJson, readText, STORAGE_KEYS, writeText } from "../prefs/storage";
import { isTypingTarget, shortcutFor } from "../shortcuts/shortcuts";
import { GraphLens } from "./GraphLens";
import { Placeholder } from "./Placeholder";
import { Rail } from "./Rail";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import { Welcome } from "./Welcome";

type Overlay = "palette" | "help" | "shortcuts" | "lens" | null;

// Phases are the canvas; words that are not phases ("explore", "catalog") go through the app
// mode tables.
function toPhase(target: string): Phase {
  return (PHASES as readonly string[]).includes(target) ? (target as Phase) : phaseForAppMode(appModeForPhase(target));
}

export function Frame() {
  const { appearance, update } = useAppearance();
  const [phase, setPhase] = useState<Phase>("home");
  const [, setAppMode] = useState<AppMode>("home");
  const [overlay, setOverlay] = useState<Overlay>(null);
  const [inspector, setInspector] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const [welcome, setWelcome] = useState(() => readText(STORAGE_KEYS.firstRun) !== "false");
  const [counts, setCounts] = useState<HomeCounts | null>(null);
  const [offline, setOffline] = useState(false);
  const [activeProfile, setActiveProfile] = useState<{ key: string | null; label: string | null }>({ key: null, label: null });
  const askBar = useRef<AskBarHandle>(null);
  const recent = asKeyList(readJson<unknown>(STORAGE_KEYS.catalogRecent, []), RECENT_LIMIT);

  const go = useCallback((target: string) => {
    const next = toPhase(target);
    setPhase(next);
    setAppMode(appModeForPhase(next));
    if (readText(STORAGE_KEYS.perfTrace) === "1") performance.mark?.(`zolan_phase_${next}`);
  }, []);

  // Start-up reads; each failure is tolerated.
  useEffect(() => {
    const prefs = new PreferenceStore(bridgeBackend, appearance.mode);
    prefs.load().then((p) => {
      const auto = adaptiveAppearance(p.adaptiveMode, new Date(), "home", p.defaultPalette);
      if (auto.mode) update({ mode: auto.mode });
    });
    readActiveProfile().then(setActiveProfile);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    safeInvoke<Record<string, unknown>>("get_workspace_llm_settings").then((s) => setOffline(s?.offline === true || s?.offline === 1));
  }, [phase]);

  useEffect(() => {
    const offQuery = listenPageEvent("zolan:open-query", () => go("query"));
    const offAsk = listenPageEvent("zolan:ambient-ask", () => go("query"));
    return () => { offQuery(); offAsk(); };
  }, [go]);

  const escape = useCallback(() => {
    if (overlay) setOverlay(null);
    else if (inspector) setInspector(false);
  }, [overlay, inspector]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = shortcutFor(e, isTypingTarget(e.target), phase);
      if (!action) return;
      // Escape inside a field with its own meaning (the ask bar) is handled there first.
      if (action.kind === "escape" && e.defaultPrevented) return;
      e.preventDefault();
      const toggle = (o: Exclude<Overlay, null>) => setOverlay((cur) => (cur === o ? null : o));
      switch (action.kind) {
        case "palette": return toggle("palette");
        case "inspector": return setInspector((v) => !v);
        case "overlay": setOverlay(null); return askBar.current?.expand();
        case "goto": return go(action.phase);
        case "help": return toggle("help");
        case "shortcuts": return toggle("shortcuts");
        case "lens": return toggle("lens");
        case "escape": return escape();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [phase, go, escape]);

  const pick = (item: PaletteItem) => {
    setOverlay(null);
    const effect = item.effect;
    if (effect.kind === "goto") go(effect.phase);
    else if (effect.kind === "dry-run") {
      go("pipelines");
      emitPageEvent("zolan:pipeline-dry-run", { source: "header" });
      notifications.notify("Pipelines: stub dry-run requested for the current draft id.");
    }
  };

  const closeWelcome = () => {
    writeText(STORAGE_KEYS.firstRun, "false");
    setWelcome(false);
  };

  const signals = counts ? stageSignals(counts) : null;
  const badges: Partial<Record<Stage, number>> = {};
  if (signals) for (const s of STAGES) badges[s.id] = Number(signals[s.id].badge ?? 0);
  const stage = stageForPhase(phase);

  return (
    <div className="frame">
      <TitleBar phase={phase} working={false} offline={offline} onHome={() => go("home")} onPalette={() => setOverlay("palette")} onHelp={() => setOverlay((o) => (o === "help" ? null : "help"))} onSettings={() => go("configure")} />
      <div className="frame-body">
        <Rail phase={phase} collapsed={collapsed} badges={badges} onNavigate={go} onToggle={() => setCollapsed((c) => !c)} onLens={() => setOverlay("lens")} />
        <main className="canvas" key={phase}>
          {phase === "home" ? (
            <HomeScreen ref={askBar} onNavigate={go} onCounts={setCounts} activeProfileKey={activeProfile.key} />
          ) : (
            <div className="stage-screen">
              <Placeholder phase={phase} />
              {phase !== "query" && <AskBar ref={askBar} stage={stage} />}
            </div>
          )}
        </main>
        {inspector && <InspectorDrawer onClose={() => setInspector(false)} chatTurns={0} />}
      </div>
      <StatusBar
        connection={activeProfile.label}
        running={0}
        sources={counts?.datasets ?? 0}
        issues={counts?.recentFailedRuns ?? 0}
        offline={offline}
        onInspector={() => setInspector(true)}
        onPalette={() => setOverlay("palette")}
      />
      {overlay === "palette" && <CommandPalette phase={phase} recent={recent} onPick={pick} onClose={() => setOverlay(null)} />}
      {overlay === "help" && <HelpDrawer phase={phase} onClose={() => setOverlay(null)} onGo={go} />}
      {overlay === "shortcuts" && <ShortcutsSheet onClose={() => setOverlay(null)} />}
      {overlay === "lens" && <GraphLens from={stage} onClose={() => setOverlay(null)} />}
      {welcome && <Welcome onClose={closeWelcome} />}
      <Notifications />
    </div>
  );
}
