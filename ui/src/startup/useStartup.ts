import { useCallback, useEffect, useRef, useState } from "react";
import type { Invoke } from "../ask/queryJob";
import { invoke, listenEngineInstalled, safeInvoke } from "../bridge";
import { dashboardLook, mergeLook, parseStyleProfiles } from "../appearance/styleProfiles";
import { readWorkspaceLlmSettings } from "../common/workspaceLlmSettings";
import { STORAGE_KEYS, writeText } from "../prefs/storage";
import { followEpoch, startEngine } from "../sources/activeConnection";
import { loadStartup, NO_SESSION, type ActiveSession, type StartupData } from "./startupReads";

export interface FrameData {
  startup: StartupData | null;
  session: ActiveSession;
  offline: boolean;
  accuracyMode: string | null;
}

// The frame's start-up reads with the active engine's start, and the reads it repeats: the
// workspace LLM settings on every phase change, the dashboard cache cleared again when the
// mounted tables change, the session again when an install this page did not ask for is told.
export function useStartup(phase: string, workspaceId: string | null = null): FrameData {
  const [startup, setStartup] = useState<StartupData | null>(null);
  const [session, setSession] = useState<ActiveSession>(NO_SESSION);
  const [llm, setLlm] = useState<{ offline: boolean; accuracyMode: string | null }>({ offline: false, accuracyMode: null });

  useEffect(() => {
    let live = true;
    // Heard before the session is first read: an install that ends after that read (one a page
    // since reloaded asked for) is then still told.
    const unlisten = listenEngineInstalled((epoch) => void followEpoch(invoke as Invoke, epoch));
    Promise.all([loadStartup((name, args) => invoke(name, args)), startEngine(invoke as Invoke, console.warn, () => live, workspaceId)]).then(([data, engine]) => {
      if (!live) return;
      setSession(engine);
      setStartup(data);
      if (data.traceDisclosure !== null) writeText(STORAGE_KEYS.showSqlTrace, String(data.traceDisclosure));
      const active = parseStyleProfiles(data.styleProfiles).find((p) => p.isActive);
      if (active) dashboardLook.set(mergeLook(active.payload));
    });
    return () => {
      live = false;
      unlisten();
    };
  }, []);

  // Only the newest read counts: an older one can answer after it.
  useEffect(() => {
    let live = true;
    safeInvoke("get_workspace_llm_settings").then((answer) => {
      if (!live) return;
      const s = readWorkspaceLlmSettings(answer);
      setLlm({ offline: s?.offline ?? false, accuracyMode: s?.accuracyMode || null });
    });
    return () => {
      live = false;
    };
  }, [phase]);

  return { startup, session, offline: llm.offline, accuracyMode: llm.accuracyMode };
}

// Mounting other tables makes cached dashboard results stale: drop those of the previous schema
// signature (or all when none is known). The start-up reads clear it once already, so nothing
// happens until they are in (`session` null).
export function useCacheReset(session: ActiveSession | null) {
  const previous = useRef<{ tables: string; signature: string | null } | null>(null);
  const reset = useCallback((signature: string | null) => {
    void safeInvoke("clear_dashboard_widget_result_cache", signature ? { schemaSignature: signature } : {});
  }, []);
  useEffect(() => {
    if (!session) return;
    const now = { tables: session.tables.join("\n"), signature: session.schemaSignature };
    if (previous.current && previous.current.tables !== now.tables) reset(previous.current.signature);
    previous.current = now;
  }, [session, reset]);
}
