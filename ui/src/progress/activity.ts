// Work in progress that the frame reports: the title bar's "Working" pill shows while the
// in-page model loads, a sync runs or a catalog registration runs; the status bar counts the
// query jobs and runs under way ("{n} running"). Screens report their work with `track`.

export type ActivityKind = "model_load" | "sync" | "registration" | "job";

export type ActivityCounts = Readonly<Record<ActivityKind, number>>;

const IDLE: ActivityCounts = { model_load: 0, sync: 0, registration: 0, job: 0 };

// The pill's rule: jobs alone do not make Varnoth "Working".
export function isWorking(counts: ActivityCounts): boolean {
  return counts.model_load + counts.sync + counts.registration > 0;
}

type Listener = (counts: ActivityCounts) => void;

export class Activity {
  private counts: ActivityCounts = IDLE;
  private listeners = new Set<Listener>();

  get value(): ActivityCounts {
    return this.counts;
  }

  // Counts the work while the promise is pending, whether it then succeeds or fails.
  async track<T>(kind: ActivityKind, work: Promise<T>): Promise<T> {
    this.change(kind, +1);
    try {
      return await work;
    } finally {
      this.change(kind, -1);
    }
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private change(kind: ActivityKind, by: number) {
    this.counts = { ...this.counts, [kind]: Math.max(0, this.counts[kind] + by) };
    this.listeners.forEach((l) => l(this.counts));
  }
}

export const activity = new Activity();
