// Runs the canvas dashboard with the real query job and keeps the store's running state, so the
// screen and the smoke test see the same thing.
import type { Invoke } from "../ask/queryJob";
import { dashboardRunner, queryJobRunner, screenJobSession, type DashboardRunner, type JobSession } from "./dashboardRunner";
import type { DashboardStore } from "./dashboardStore";
import { sameEngineCheck } from "../sources/sameEngine";

export async function runInStore(store: DashboardStore, invoke: Invoke, runner: DashboardRunner = dashboardRunner, jobs: JobSession = screenJobSession(invoke)): Promise<void> {
  if (store.value.running) return;
  const widgets = store.value.doc.widgets;
  if (!widgets.length) return;
  // Updates from many widgets finishing together are drawn once a frame, the latest of each kind.
  const pending = new Map<"widgets" | "progress", () => void>();
  let scheduled = false;
  const flush = () => {
    scheduled = false;
    const work = [...pending.values()];
    pending.clear();
    work.forEach((w) => w());
  };
  const later = (kind: "widgets" | "progress", work: () => void) => {
    pending.set(kind, work);
    if (!scheduled) {
      scheduled = true;
      requestAnimationFrame(flush);
    }
  };
  store.apply((s) => ({ ...s, running: true, cancelRequested: false, progress: { done: 0, total: widgets.length }, lines: [] }));
  try {
    const out = await runner.run(widgets, {
      invoke,
      runJob: queryJobRunner(invoke, jobs),
      sameEngine: sameEngineCheck(),
      cancelRequested: () => store.value.cancelRequested,
      onWidgets: (w) => later("widgets", () => store.setWidgets(w)),
      onProgress: (_label, done, total) => later("progress", () => store.apply((s) => ({ ...s, progress: { done, total } }))),
      report: (line) => store.say(line),
    });
    flush();
    store.setWidgets(out.widgets);
    store.apply((s) => ({ ...s, lastRun: { totalMs: out.totalMs, firstWidgetMs: out.firstWidgetMs, cacheHits: out.cacheHits } }));
  } catch (e) {
    store.say(`Dashboard run failed: ${e instanceof Error ? e.message : String(e)}`);
  } finally {
    store.apply((s) => ({ ...s, running: false, progress: null }));
  }
}
