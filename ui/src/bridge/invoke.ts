// Invoking back-end commands by name. A failure rejects with the command's error message as a
// plain string; no time-out is set here (screens that poll set their own limits).
import { outsideShellMessage, shellBridge } from "./shell";

export type InvokeArgs = Record<string, unknown>;

// Passed through to the shell unchanged; no option changes how a call is answered today.
export type InvokeOptions = Record<string, unknown>;

// Reads that answer a fixed value when the page runs outside the shell, so the frame still
// renders in a plain browser: no workspaces, profiles or providers, no session.
const OUTSIDE_SHELL_ANSWERS: Record<string, unknown> = {
  list_workspaces: [],
  get_active_workspace_id: null,
  get_user_identity: null,
  list_connection_profiles: [],
  identity_list_providers: [],
  identity_current_session: null,
};

// Inside the shell, a failure of these reads stands for "nothing there".
const INSIDE_SHELL_FALLBACKS: Record<string, unknown> = {
  get_active_workspace_id: null,
  get_user_identity: null,
  identity_current_session: null,
  identity_list_providers: [],
};

// The Inspector's command log hears every command the page sends: its name, whether it
// succeeded, and a summary that never carries the arguments or the answer's values (they may
// hold secrets or data).
export interface CallRecord {
  command: string;
  success: boolean;
  summary: string;
}
let recorder: ((record: CallRecord) => void) | null = null;

export function recordCallsWith(listener: ((record: CallRecord) => void) | null): void {
  recorder = listener;
}

export function summarizeAnswer(value: unknown): string {
  if (value === null || value === undefined) return "no value";
  if (Array.isArray(value)) return value.length === 1 ? "1 item" : `${value.length} items`;
  if (typeof value === "string") return `text, ${value.length} chars`;
  if (typeof value === "object") return "object";
  return typeof value;
}

const MAX_ERROR_SUMMARY = 160;

function record(command: string, call: Promise<unknown>) {
  if (!recorder) return;
  const hear = recorder;
  call.then(
    (value) => hear({ command, success: true, summary: summarizeAnswer(value) }),
    (error) => {
      const text = errorText(error);
      hear({ command, success: false, summary: text.length > MAX_ERROR_SUMMARY ? `${text.slice(0, MAX_ERROR_SUMMARY)}…` : text });
    },
  );
}

function freshCopy<T>(value: T): T {
  return Array.isArray(value) ? ([] as unknown as T) : value;
}

export function invoke<T = unknown>(name: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) {
    if (Object.prototype.hasOwnProperty.call(OUTSIDE_SHELL_ANSWERS, name)) {
      return Promise.resolve(freshCopy(OUTSIDE_SHELL_ANSWERS[name]) as T);
    }
    return Promise.reject(outsideShellMessage(name));
  }
  const call = bridge.invoke(name, args, options) as Promise<T>;
  record(name, call);
  if (!Object.prototype.hasOwnProperty.call(INSIDE_SHELL_FALLBACKS, name)) return call;
  return call.catch(() => freshCopy(INSIDE_SHELL_FALLBACKS[name]) as T);
}

// For counts and badges: a failure yields "no value" (undefined) instead of an error.
export async function safeInvoke<T = unknown>(name: string, args: InvokeArgs = {}): Promise<T | undefined> {
  try {
    return await invoke<T>(name, args);
  } catch {
    return undefined;
  }
}

// The text of a rejection, whatever shape it arrived in.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  // A command may reject with a failure object: its message, else the object as JSON.
  if (error && typeof error === "object") {
    const { message, error: inner } = error as { message?: unknown; error?: unknown };
    if (typeof message === "string") return message;
    if (typeof inner === "string") return inner;
    return JSON.stringify(error);
  }
  return String(error);
}

// A load failure as a screen shows it: a command this build does not carry says so in the words
// the back end uses, so it is told apart from a real failure of a command that exists.
export function isUnavailable(error: unknown): boolean {
  return /^Command \S+ (is not available in this build|not found)$/.test(errorText(error).trim());
}

export function loadErrorText(command: string, error: unknown): string {
  return isUnavailable(error) ? `Command ${command} is not available in this build` : errorText(error);
}
