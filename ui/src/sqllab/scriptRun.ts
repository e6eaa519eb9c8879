// Running a notebook script on a compute target. A remote submission that fails is reported as
// it is: nothing runs locally in its place, and the user may pick the local target and run again.
import { errorText } from "../bridge";
import type { QueryResult } from "../charts/resultProfile";
import { isCustomerKind, isRemoteJobKind, type ComputeTarget } from "./computeTargets";
import { readEndpoint } from "./customerEndpoint";
import { submitCall, type Call, type RemoteJob } from "./remoteJobs";

export const LOCAL_SCRIPT_TIMEOUT_MS = 15_000;
export const PYTHON_CELL_TIMEOUT_MS = 30_000;

export type ScriptSource = { kind: "inline"; code: string } | { kind: "uri"; uri: string };

export type ScriptOutcome =
  | { kind: "refused"; message: string }
  | { kind: "failed"; message: string }
  | { kind: "job"; job: RemoteJob }
  | { kind: "output"; text: string; ok: boolean };

const text = (v: unknown) => (typeof v === "string" ? v : "");

export interface PythonRequestOptions {
  timeoutMs: number;
  bindings?: QueryResult | null;
  datasetRefs?: string[];
  pythonExecutable?: string | null;
}

export function pythonRequest(code: string, options: PythonRequestOptions): Record<string, unknown> {
  return {
    code,
    timeout_ms: options.timeoutMs,
    ...(options.pythonExecutable ? { python_executable: options.pythonExecutable } : {}),
    bindings: options.bindings ? { columns: options.bindings.columns, rows: options.bindings.rows } : null,
    dataset_refs: options.datasetRefs ?? [],
    trusted_mode: false,
    table_sample_limit: 1000,
  };
}

// stdout, then stderr, then warnings (and a timeout note for the local runner), as one block.
function outputText(answer: unknown, timeoutNote: boolean): string {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  const warnings = Array.isArray(a.warnings) ? a.warnings.filter((w) => typeof w === "string") : [];
  const parts = [text(a.stdout), text(a.stderr), ...warnings, timeoutNote && a.timed_out === true ? "The run timed out." : ""];
  return parts.filter((p) => p.trim() !== "").join("\n");
}

export const pythonOutputText = (answer: unknown) => outputText(answer, true);

async function runLocal(code: string, call: Call, note: string | null): Promise<ScriptOutcome> {
  try {
    const answer = await call("execute_python_code", { request: pythonRequest(code, { timeoutMs: LOCAL_SCRIPT_TIMEOUT_MS }) });
    const out = pythonOutputText(answer);
    return { kind: "output", ok: true, text: note ? `${note}\n${out}` : out };
  } catch (e) {
    return { kind: "failed", message: errorText(e) };
  }
}

async function runCustomer(target: ComputeTarget, code: string, call: Call): Promise<ScriptOutcome> {
  const endpoint = readEndpoint(target.config?.endpoint ?? "");
  if (!endpoint) return { kind: "failed", message: "The executor endpoint is not a valid URL." };
  try {
    const answer = (await call("submit_customer_executor_run", {
      input: { baseUrl: endpoint.baseUrl, submitUrl: endpoint.submitUrl, kind: target.kind, inlineCode: code, scriptUri: null, bearerToken: null, timeoutSecs: 120 },
    })) as Record<string, unknown> | null;
    const jobId = text(answer?.jobId);
    if (jobId && answer?.mode !== "sync") return { kind: "job", job: { kind: "customer", jobId, state: "PENDING" } };
    const out = outputText(answer, false);
    if (answer?.ok === false) return { kind: "output", ok: false, text: out ? `Customer executor returned ok=false.\n${out}` : "Customer executor returned ok=false." };
    return { kind: "output", ok: true, text: out };
  } catch (e) {
    return { kind: "failed", message: `Customer executor submission failed: ${errorText(e)}` };
  }
}

export async function runScript(source: ScriptSource, target: ComputeTarget, call: Call): Promise<ScriptOutcome> {
  const uri = source.kind === "uri" ? source.uri.trim() : null;
  if (source.kind === "uri" && !uri) return { kind: "refused", message: "Provide a script URI before running." };
  const code = source.kind === "inline" ? source.code : "";
  if (isRemoteJobKind(target.kind)) {
    try {
      const { name, args } = submitCall(target.kind, code, uri, target.config);
      const jobId = String(await call(name, args));
      return { kind: "job", job: { kind: target.kind, jobId, state: "PENDING" } };
    } catch (e) {
      return { kind: "failed", message: `Remote submission failed: ${errorText(e)}` };
    }
  }
  if (uri !== null) return { kind: "refused", message: "Remote URI source requires a remote compute target (Glue, EMR, or Dataproc)." };
  if (isCustomerKind(target.kind) && target.config?.endpoint?.trim()) return runCustomer(target, code, call);
  const note = isCustomerKind(target.kind)
    ? `Customer target ${target.kind} (endpoint: unset); ran locally.${target.kind === "customer_hdfs" ? " Production use is read-only." : ""}`
    : null;
  return runLocal(code, call, note);
}
