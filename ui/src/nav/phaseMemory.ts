// Per-phase memory: when the user leaves a phase the frame keeps its app mode, active tab, SQL
// text and chart type, and gives them back on return.
import type { AppMode, Phase } from "./navigation";

export interface PhaseSnapshot {
  appMode: AppMode;
  tab: string | null;
  sql: string;
  chartType: string | null;
}

export type PhaseMemory = Partial<Record<Phase, PhaseSnapshot>>;

export function remember(memory: PhaseMemory, phase: Phase, snapshot: PhaseSnapshot): PhaseMemory {
  return { ...memory, [phase]: { ...snapshot } };
}

export function recall(memory: PhaseMemory, phase: Phase): PhaseSnapshot | null {
  return memory[phase] ?? null;
}
