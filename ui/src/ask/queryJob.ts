// Running SQL as a query job: submit with the analytical session's epoch, poll every 150 ms for at
// most 60 s from the submit, cancel on request or time-out. The clock is passed in so tests drive
// time without waiting.
import { errorText } from "../bridge";
import type { QueryResult } from "../charts/resultProfile";
import { adjustDialect } from "./sqlText";

export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export interface Clock {
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

export const realClock: Clock = { now: () => Date.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)) };

export const POLL_MS = 150;
export const JOB_TIMEOUT_MS = 60_000;

export class CancelledError extends Error {}

// The job was refused, or failed, because another engine was installed since the epoch it was
// sent with: its SQL was written for an engine that is no longer there, so it is not retried.
export class StaleSessionError extends Error {}

const STALE_REFUSAL = /^Stale analytical session\b/;
// As the back end fails a job whose session changed while its query ran; the page says the same of
// an answer that lands once another engine was installed.
export const ENGINE_CHANGED = "stale_session: Analytical session changed while the query ran; reconnect and resubmit.";

// A message of that kind, where only the text travels (a dashboard widget's error).
export const isStaleSession = (message: string) => STALE_REFUSAL.test(message) || message.startsWith("stale_session:");

interface JobView {
  job_id: string;
  status: string;
  result: QueryResult | null;
  error?: string | null;
  error_info?: { code?: string; message?: string } | null;
  result_truncated?: boolean;
  truncation_reason?: string | null;
  session_epoch?: number;
  queue_wait_ms?: number | null;
  execution_ms?: number | null;
  total_duration_ms?: number | null;
}

export interface QueryJobOptions {
  invoke: Invoke;
  clock?: Clock;
  engineKind?: string | null;
  // The epoch of the analytical session the SQL was written for; the back end refuses the job
  // when it is not the current one. Without it there is no check.
  sessionEpoch?: number | null;
  // Called once the session was found stale, before the refusal is thrown (the page reads the
  // session again, so the next question carries the new epoch).
  onStaleSession?: () => unknown;
  cancelRequested?: () => boolean;
  // Status lines ("Query job {id}: running", truncation) when given. No screen asks for them yet.
  onStatus?: (line: string) => void;
  onWarning?: (line: string) => void;
}

function timings(job: JobView): string {
  const parts = [
    job.queue_wait_ms != null ? `queue ${job.queue_wait_ms}ms` : null,
    job.execution_ms != null ? `exec ${job.execution_ms}ms` : null,
    job.total_duration_ms != null ? `total ${job.total_duration_ms}ms` : null,
  ].filter(Boolean);
  return parts.length ? ` (${parts.join(", ")})` : "";
}

export async function runQueryJob(sql: string, options: QueryJobOptions): Promise<QueryResult> {
  const { invoke, clock = realClock, onStatus, onWarning } = options;
  const cancelRequested = options.cancelRequested ?? (() => false);
  const started = clock.now();
  const stale = async (message: string): Promise<never> => {
    await options.onStaleSession?.();
    throw new StaleSessionError(message);
  };
  let submitted: { job_id?: string } | null;
  try {
    submitted = await invoke<{ job_id?: string } | null>("submit_query_execution_job", {
      sql: adjustDialect(sql, options.engineKind),
      clientSessionEpoch: options.sessionEpoch ?? undefined,
    });
  } catch (e) {
    const message = errorText(e);
    if (STALE_REFUSAL.test(message)) return stale(message);
    throw e;
  }
  const jobId = submitted?.job_id;
  if (!jobId) throw new Error("Failed to submit query execution job");
  let lastStatus = "";
  for (;;) {
    if (cancelRequested()) {
      await invoke("cancel_query_execution_job", { jobId }).catch(() => undefined);
      throw new CancelledError("Query was cancelled");
    }
    if (clock.now() - started >= JOB_TIMEOUT_MS) {
      await invoke("cancel_query_execution_job", { jobId }).catch(() => undefined);
      onWarning?.(`Query ${jobId} timed out and was canceled`);
      throw new Error("Query job timed out");
    }
    const job = await invoke<JobView | null>("get_query_execution_result", { jobId });
    if (!job) throw new Error("Query job disappeared before completion");
    if (job.status !== lastStatus) {
      lastStatus = job.status;
      onStatus?.(`Query job ${jobId}: ${job.status}${timings(job)}`);
    }
    if (job.status === "completed") {
      if (job.result_truncated) onStatus?.(`Query job ${jobId} completed with truncation: ${job.truncation_reason ?? "row limit"}`);
      // An engine installed since the job ran: its rows are not the new engine's, whatever the
      // screen now names.
      if (typeof job.session_epoch === "number") {
        const current = await currentEpoch(invoke);
        if (current !== null && current !== job.session_epoch) return stale(ENGINE_CHANGED);
      }
      return job.result ?? { columns: [], rows: [], row_count: 0 };
    }
    if (job.status === "failed") {
      const info = job.error_info;
      const message = info?.code && info?.message ? `${info.code}: ${info.message}` : job.error || "Query job failed";
      if (info?.code === "stale_session") return stale(message);
      throw new Error(message);
    }
    if (job.status === "canceled") throw new CancelledError("Query job was canceled");
    await clock.sleep(POLL_MS);
  }
}

// The epoch of the session now, read when a job completes; null when it cannot be read.
async function currentEpoch(invoke: Invoke): Promise<number | null> {
  try {
    const session = await invoke<{ epoch?: unknown } | null>("get_analytical_session");
    return typeof session?.epoch === "number" ? session.epoch : null;
  } catch {
    return null;
  }
}
