// Polls the selected run while it is queued or running: 3 s first, then growing with jitter;
// stops when the run settles, the selection changes or the workspace closes.
import { useEffect, useRef } from "react";
import { invoke } from "../bridge";
import { FIRST_POLL_MS, isActiveRun, nextPollDelay } from "./workspaceRules";

export function useRunPolling(runId: string | null, status: string | undefined, onPolled: () => void, random: () => number = Math.random) {
  const polled = useRef(onPolled);
  polled.current = onPolled;
  const active = isActiveRun(status);
  useEffect(() => {
    if (!runId || !active) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout>;
    const step = async (delay: number) => {
      let failed = false;
      try {
        const run = await invoke<{ status?: string }>("poll_pipeline_run", { runId });
        if (stopped) return;
        polled.current();
        if (!isActiveRun(run?.status)) return;
      } catch (e) {
        if (stopped) return;
        console.warn("[PipelinesPanel] poll_pipeline_run failed:", e);
        failed = true;
      }
      const next = nextPollDelay(delay, failed, random);
      timer = setTimeout(() => void step(next), next);
    };
    timer = setTimeout(() => void step(FIRST_POLL_MS), FIRST_POLL_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [runId, active, random]);
}
