// Messages are shown one at a time; a message goes after 3 seconds, except errors, which stay
// until closed. The next message waits until the shown one is gone.

export type Severity = "info" | "success" | "warning" | "error";
export interface Notice {
  id: number;
  text: string;
  severity: Severity;
}

export const NOTICE_MS = 3000;

type Listener = (shown: Notice | null) => void;
type Timers = { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void };

export class NotificationQueue {
  private queue: Notice[] = [];
  private shown: Notice | null = null;
  private timer: unknown = null;
  private nextId = 1;
  private listeners = new Set<Listener>();

  constructor(private timers: Timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as number) }) {}

  get current(): Notice | null {
    return this.shown;
  }

  notify(text: string, severity: Severity = "info"): void {
    this.queue.push({ id: this.nextId++, text, severity });
    if (!this.shown) this.showNext();
  }

  close(id: number): void {
    if (this.shown?.id !== id) return;
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    this.shown = null;
    this.showNext();
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private showNext() {
    this.shown = this.queue.shift() ?? null;
    this.listeners.forEach((l) => l(this.shown));
    const shown = this.shown;
    if (shown && shown.severity !== "error") this.timer = this.timers.set(() => this.close(shown.id), NOTICE_MS);
  }
}

export const notifications = new NotificationQueue();
