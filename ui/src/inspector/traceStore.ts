// The trace store behind the Inspector: the newest 120 trace entries, 80 command-log entries and
// 40 ask turns (one per turn id).

export interface TraceEntry {
  level: "info" | "warn" | "error";
  message: string;
  detail?: string;
  turnId?: string;
  spanKind?: string;
  groundedness?: number;
  toolName?: string;
  toolInputPreview?: string;
  toolOutputPreview?: string;
  at: number;
}

export interface CommandLogEntry {
  command: string;
  summary: string;
  success: boolean;
  turnId?: string;
  at: number;
}

export interface AskTurn {
  turnId: string;
  label: string;
  at: number;
}

export interface TraceState {
  traces: TraceEntry[];
  commands: CommandLogEntry[];
  turns: AskTurn[];
}

export const TRACE_LIMIT = 120;
export const COMMAND_LIMIT = 80;
export const TURN_LIMIT = 40;

export const EMPTY_TRACE: TraceState = { traces: [], commands: [], turns: [] };

// Newest first in every list.
export function addTrace(state: TraceState, entry: TraceEntry): TraceState {
  return { ...state, traces: [entry, ...state.traces].slice(0, TRACE_LIMIT) };
}

export function addCommand(state: TraceState, entry: CommandLogEntry): TraceState {
  return { ...state, commands: [entry, ...state.commands].slice(0, COMMAND_LIMIT) };
}

export function addTurn(state: TraceState, turn: AskTurn): TraceState {
  return { ...state, turns: [turn, ...state.turns.filter((t) => t.turnId !== turn.turnId)].slice(0, TURN_LIMIT) };
}

export function forTurn(state: TraceState, turnId: string | null): Pick<TraceState, "traces" | "commands"> {
  if (!turnId) return state;
  return { traces: state.traces.filter((t) => t.turnId === turnId), commands: state.commands.filter((c) => c.turnId === turnId) };
}

export function turnChipLabel(label: string): string {
  return label.length > 28 ? `${label.slice(0, 28)}…` : label;
}

// The newest groundedness as a percentage with one decimal, or null.
export function latestGroundedness(traces: readonly TraceEntry[]): string | null {
  const hit = traces.find((t) => typeof t.groundedness === "number");
  return hit ? `${(hit.groundedness! * 100).toFixed(1)}%` : null;
}

type Listener = (state: TraceState) => void;

export class TraceStore {
  private state: TraceState = EMPTY_TRACE;
  private listeners = new Set<Listener>();

  get value(): TraceState {
    return this.state;
  }
  trace(entry: Omit<TraceEntry, "at">) {
    this.set(addTrace(this.state, { ...entry, at: Date.now() }));
  }
  command(entry: Omit<CommandLogEntry, "at">) {
    this.set(addCommand(this.state, { ...entry, at: Date.now() }));
  }
  turn(turnId: string, label: string) {
    this.set(addTurn(this.state, { turnId, label, at: Date.now() }));
  }
  clear() {
    this.set(EMPTY_TRACE);
  }
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  private set(next: TraceState) {
    this.state = next;
    this.listeners.forEach((l) => l(next));
  }
}

export const traceStore = new TraceStore();
