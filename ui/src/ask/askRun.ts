// The Ask screen's run state: phase, transcript, progress, live preview, the answer and the
// error. The procedure writes into it through the sink it hands out.
import { Store } from "../common/store";
import { notifications } from "../notify/notificationQueue";
import type { ClassifiedError } from "./askErrors";
import { askStore, submitQuestion, type ChatMessage } from "./askState";
import { BUSY_PHASES, type AskAnswer, type AskSink, type Phase, type TranscriptMessage } from "./askProcedure";
import { LANE_LABELS, type GoalRoute, type Lane } from "./askRouting";

export interface AskRunState {
  phase: Phase;
  // The question of the current (or last) turn: what Retry asks again.
  intent: string;
  lane: Lane | null;
  steps: PlanStep[];
  transcript: TimedMessage[];
  progress: string;
  preview: string;
  summary: string;
  answer: AskAnswer | null;
  error: ({ message: string } & ClassifiedError) | null;
  cancelRequested: boolean;
  notice: string | null;
}

export interface PlanStep {
  label: string;
  status: "pending" | "running" | "done" | "error" | "cancelled";
  detail?: string;
}

// The plan's steps at a phase: routing is done once planned, then SQL is generated and run. An
// error ends the running step, as cancelled when the run was stopped.
export function planSteps(prev: PlanStep[], phase: Phase, lane: Lane | null, reason?: string, errorCode?: string): PlanStep[] {
  if (phase === "error") {
    const ended = errorCode === "query_cancelled" ? "cancelled" : "error";
    return prev.map((step) => (step.status === "running" ? { ...step, status: ended } : step));
  }
  if (!lane || phase === "idle" || phase === "parsing") return [];
  if (lane === "conversational") return [{ label: `Answer (${LANE_LABELS[lane]})`, status: "done" }];
  const order: Phase[] = ["planned", "generating_sql", "executing", "done"];
  const at = order.indexOf(phase);
  const status = (runsAt: number): PlanStep["status"] => (at > runsAt ? "done" : at === runsAt ? "running" : "pending");
  const route = prev[0]?.label.startsWith("Route analysis") ? prev[0].detail : undefined;
  const why = (reason ?? route ?? "").slice(0, 80);
  return [
    { label: `Route analysis (${LANE_LABELS[lane]})`, status: "done", ...(why ? { detail: why } : {}) },
    { label: "Generate SQL", status: status(1) },
    { label: "Execute query", status: status(2) },
  ];
}

export interface TimedMessage extends TranscriptMessage {
  at: number;
}

export const START_TRANSCRIPT: TimedMessage[] = [
  { role: "system", text: "Varnoth is ready.", at: 0 },
  { role: "ai", text: "What would you like to know?", at: 0 },
];

// The questions (and the floating overlay's replies) live in the conversation the overlay shares;
// the run keeps the rest. Merged by time, a question before the replies given in the same millisecond.
export function mergedTranscript(run: TimedMessage[], questions: ChatMessage[]): TimedMessage[] {
  const asked: TimedMessage[] = questions.map((m) => ({ role: m.role === "user" ? "user" : "ai", text: m.content, at: m.at }));
  const out: TimedMessage[] = [];
  let i = 0;
  for (const q of asked) {
    while (i < run.length && run[i].at < q.at) out.push(run[i++]);
    out.push(q);
  }
  return [...out, ...run.slice(i)];
}

export const INITIAL_RUN: AskRunState = { phase: "idle", intent: "", lane: null, steps: [], transcript: START_TRANSCRIPT, progress: "", preview: "", summary: "", answer: null, error: null, cancelRequested: false, notice: null };

export const isBusy = (s: AskRunState) => BUSY_PHASES.includes(s.phase);

export class AskRunStore extends Store<AskRunState> {
  constructor() {
    super(INITIAL_RUN);
  }

  // A new question may start only when no run is busy.
  begin(question: string): boolean {
    if (isBusy(this.value)) {
      this.apply((s) => ({ ...s, notice: "Wait for the current run to finish or cancel it first." }));
      return false;
    }
    this.apply((s) => ({ ...s, intent: question.trim(), answer: null, error: null, cancelRequested: false, notice: null, summary: "", steps: [] }));
    return true;
  }

  stop() {
    this.apply((s) => ({ ...s, cancelRequested: true, notice: "Cancel requested — stopping query job if one is running." }));
  }

  sink(open: (route: Exclude<GoalRoute, null>, question: string) => void): AskSink {
    const say = (role: TranscriptMessage["role"], text: string) => {
      const at = Date.now();
      if (role === "user") askStore.apply((s) => submitQuestion(s, text, at));
      else this.apply((s) => ({ ...s, transcript: [...s.transcript, { role, text, at }] }));
    };
    return {
      say,
      replacePlanning: (text) =>
        this.apply((s) => {
          const i = s.transcript.map((m) => m.text).lastIndexOf("Planning analysis...");
          if (i < 0) return { ...s, transcript: [...s.transcript, { role: "ai", text, at: Date.now() }] };
          const transcript = [...s.transcript];
          transcript[i] = { ...transcript[i], text };
          return { ...s, transcript };
        }),
      progress: (progress) => this.apply((s) => ({ ...s, progress })),
      preview: (preview) => this.apply((s) => ({ ...s, preview })),
      phase: (phase, detail) =>
        this.apply((s) => ({ ...s, phase, lane: detail?.lane ?? s.lane, steps: planSteps(s.steps, phase, detail?.lane ?? s.lane, detail?.reason, detail?.error?.code), summary: detail?.summary ?? s.summary, error: detail?.error ?? (phase === "error" ? s.error : null) })),
      answer: (answer) => this.apply((s) => ({ ...s, answer })),
      warn: (text) => notifications.notify(text, "warning"),
      open,
    };
  }
}

export const askRunStore = new AskRunStore();
