// The progress line of a long task: its phase and step while it runs; after it ends the line
// stays 1.8 seconds on success and 4.5 seconds on failure, then goes.

export interface TaskProgress {
  phase: string;
  step: string;
  status: "running" | "succeeded" | "failed";
}

export const SUCCESS_LINGER_MS = 1800;
export const FAILURE_LINGER_MS = 4500;

type Listener = (progress: TaskProgress | null) => void;

export class ProgressLine {
  private shown: TaskProgress | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<Listener>();

  get value(): TaskProgress | null {
    return this.shown;
  }

  step(phase: string, step: string): void {
    this.set({ phase, step, status: "running" });
  }

  finish(ok: boolean, step?: string): void {
    if (!this.shown) return;
    this.set({ ...this.shown, step: step ?? this.shown.step, status: ok ? "succeeded" : "failed" });
    const ending = this.shown;
    this.timer = setTimeout(() => {
      if (this.shown === ending) this.set(null);
    }, ok ? SUCCESS_LINGER_MS : FAILURE_LINGER_MS);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(next: TaskProgress | null) {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.shown = next;
    this.listeners.forEach((l) => l(next));
  }
}

export const progressLine = new ProgressLine();
