// Sorting a failed turn's message into a code and the action that recovers from it.

export type RecoverAction = "retry" | "reconnect" | "open_connect";

export interface ClassifiedError {
  code: string;
  recover: RecoverAction;
}

const CLASSES: [RegExp, ClassifiedError][] = [
  [/query was cancelled|query job was canceled|run stopped before completion/i, { code: "query_cancelled", recover: "retry" }],
  [/auth|401|unauthorized|credential/i, { code: "auth_expired", recover: "reconnect" }],
  [/quota|rate.?limit|resource_exhausted/i, { code: "quota_exceeded", recover: "retry" }],
  [/invalid_sql|validation|guardrail|safety checks/i, { code: "validation_failed", recover: "retry" }],
  [/mount a data volume|engine_not_configured|no datasets/i, { code: "engine_not_configured", recover: "open_connect" }],
];

export function classifyError(message: string, cancelled = false): ClassifiedError {
  if (cancelled) return { code: "query_cancelled", recover: "retry" };
  return CLASSES.find(([r]) => r.test(message))?.[1] ?? { code: "unknown", recover: "retry" };
}
