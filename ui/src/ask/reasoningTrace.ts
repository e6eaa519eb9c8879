// The reasoning-trace view of a generated query: the trace row with its iterations, as
// `get_reasoning_trace` answers it, and the lines the panel shows for it.

export interface TraceRef {
  id: string;
  sql: string;
  warnings: string[];
}

export interface TraceIteration {
  iteration: number;
  phase: string;
  validator_hint: string | null;
  critic_verdict: string | null;
  critic_reasons: string | null;
  repair_class: string | null;
}

export interface TraceView {
  outcome: string;
  iterations: number;
  steps: TraceIteration[];
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

// Null for an answer that is not a trace view (a missing trace answers null).
export function readTraceView(answer: unknown): TraceView | null {
  if (!answer || typeof answer !== "object") return null;
  const { trace, iterations } = answer as { trace?: Record<string, unknown>; iterations?: unknown };
  if (!trace || typeof trace !== "object" || !Array.isArray(iterations)) return null;
  const steps = iterations
    .filter((i): i is Record<string, unknown> => !!i && typeof i === "object")
    .map((i) => ({
      iteration: typeof i.iteration === "number" ? i.iteration : 0,
      phase: text(i.phase) ?? "",
      validator_hint: text(i.validator_hint),
      critic_verdict: text(i.critic_verdict),
      critic_reasons: text(i.critic_reasons),
      repair_class: text(i.repair_class),
    }));
  return { outcome: text(trace.outcome) ?? "", iterations: typeof trace.iterations === "number" ? trace.iterations : steps.length, steps };
}

export function outcomeTone(outcome: string): "good" | "bad" | "warn" {
  if (outcome === "success") return "good";
  return outcome === "terminal" || outcome === "exhausted" ? "bad" : "warn";
}

export const iterationCount = (n: number) => `${n} iteration${n === 1 ? "" : "s"}`;

// The lines under "Iteration {n} — {phase}": repair class, validator hint, and the critic unless it passed.
export function iterationLines(step: TraceIteration): string[] {
  const lines: string[] = [];
  if (step.repair_class) lines.push(step.repair_class);
  if (step.validator_hint) lines.push(`Validator: ${step.validator_hint}`);
  if (step.critic_verdict !== "pass" && (step.critic_reasons || step.critic_verdict))
    lines.push(`Critic: ${step.critic_reasons || step.critic_verdict}`);
  return lines;
}
