// Remote Python jobs on Glue, EMR Serverless, Dataproc and a customer's executor (an accepted
// asynchronous run): the submit and poll calls with the target's settings, and polling every 3
// seconds until the job ends. The timer is passed in so tests drive time; stopping (a closed
// notebook) leaves no timer behind.
import { errorText } from "../bridge";
import { realTimer, type Timer } from "../common/timer";
import type { RemoteJobKind } from "./computeTargets";
import { readEndpoint } from "./customerEndpoint";

export type Call = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export const POLL_INTERVAL_MS = 3000;
export type JobState = "PENDING" | "RUNNING" | "SUCCEEDED" | "FAILED";

// A customer executor's job is polled at the base URL of the target's endpoint.
export type PolledJobKind = RemoteJobKind | "customer";

export interface RemoteJob {
  kind: PolledJobKind;
  jobId: string;
  state: JobState;
  logUri?: string | null;
  error?: string | null;
  output?: string | null;
}

const DEFAULTS: Record<RemoteJobKind, Record<string, string>> = {
  glue: { jobName: "zolan-python-job", region: "us-east-1", roleArn: "" },
  emr: { appId: "", region: "us-east-1", roleArn: "" },
  dataproc: { project: "", region: "us-central1", cluster: "" },
};

function settings(kind: RemoteJobKind, config: Record<string, string> | undefined): Record<string, string> {
  const out = { ...DEFAULTS[kind] };
  for (const [k, v] of Object.entries(config ?? {})) if (k in out && v.trim()) out[k] = v.trim();
  return out;
}

// The Dataproc commands take an OAuth access token. The target's credential is held in memory
// only; a service-account key file has to be exchanged for a token first.
export function dataprocToken(config: Record<string, string> | undefined): string {
  const credential = (config?.saKeyJson ?? "").trim();
  if (!credential) throw new Error("Dataproc needs an access token: configure the target's credential first.");
  if (credential.startsWith("{")) throw new Error("Dataproc needs an OAuth access token, not a service-account key file.");
  return credential;
}

export function submitCall(kind: RemoteJobKind, script: string, scriptUri: string | null, config?: Record<string, string>): { name: string; args: Record<string, unknown> } {
  const s = settings(kind, config);
  const base = { script, scriptUri };
  if (kind === "glue") return { name: "submit_glue_job", args: { ...base, jobName: s.jobName, region: s.region, roleArn: s.roleArn } };
  if (kind === "emr") return { name: "submit_emr_job", args: { ...base, appId: s.appId, region: s.region, roleArn: s.roleArn } };
  return { name: "submit_dataproc_job", args: { ...base, project: s.project, region: s.region, cluster: s.cluster, gcpAccessToken: dataprocToken(config) } };
}

export function pollCall(kind: PolledJobKind, jobId: string, config?: Record<string, string>): { name: string; args: Record<string, unknown> } {
  if (kind === "customer") {
    const endpoint = readEndpoint(config?.endpoint ?? "");
    if (!endpoint) throw new Error("The executor endpoint is not a valid URL.");
    return { name: "poll_customer_executor_run", args: { input: { baseUrl: endpoint.baseUrl, jobId, timeoutSecs: 120 } } };
  }
  const s = settings(kind, config);
  if (kind === "glue") return { name: "poll_glue_job", args: { runId: jobId, jobName: s.jobName, region: s.region } };
  if (kind === "emr") return { name: "poll_emr_job", args: { jobRunId: jobId, appId: s.appId, region: s.region } };
  return { name: "poll_dataproc_job", args: { jobId, project: s.project, region: s.region, gcpAccessToken: dataprocToken(config) } };
}

const STATES: readonly string[] = ["PENDING", "RUNNING", "SUCCEEDED", "FAILED"];
const ended = (state: JobState) => state === "SUCCEEDED" || state === "FAILED";

// An executor writes its states as it likes; case is ignored and any other state counts as running.
function readStatus(job: RemoteJob, answer: unknown): RemoteJob {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  const said = typeof a.state === "string" ? a.state.trim().toUpperCase() : "";
  const state = STATES.includes(said) ? (said as JobState) : "RUNNING";
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  const output = [text(a.stdout), text(a.stderr)].filter((t): t is string => !!t && t.trim() !== "").join("\n");
  return { ...job, state, logUri: text(a.log_uri) ?? job.logUri ?? null, error: text(a.error), output: output || job.output || null };
}

// Polls until the job ends or a poll fails (the job is then FAILED with the error); every new
// state is reported. Returns the stop function.
export function pollJob(job: RemoteJob, call: Call, onUpdate: (job: RemoteJob) => void, config?: Record<string, string>, timer: Timer = realTimer): () => void {
  let handle: unknown = null;
  let stopped = false;
  let current = job;
  const tick = async () => {
    handle = null;
    try {
      const { name, args } = pollCall(current.kind, current.jobId, config);
      current = readStatus(current, await call(name, args));
    } catch (e) {
      current = { ...current, state: "FAILED", error: errorText(e) };
    }
    if (stopped) return;
    onUpdate(current);
    if (!ended(current.state)) handle = timer.set(() => void tick(), POLL_INTERVAL_MS);
  };
  if (!ended(job.state)) handle = timer.set(() => void tick(), POLL_INTERVAL_MS);
  return () => {
    stopped = true;
    if (handle !== null) timer.clear(handle);
    handle = null;
  };
}
