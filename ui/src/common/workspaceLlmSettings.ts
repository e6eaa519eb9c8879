// The workspace's model settings as get_workspace_llm_settings and its save answer them: the
// record's own camelCase keys, with `offline` the stored 0 or 1.
export interface WorkspaceLlmSettingsRecord {
  workspaceId: string;
  adapterId: string;
  accuracyMode: string;
  offline: number;
  updatedAt: string;
}

export interface WorkspaceLlmSettings {
  adapterId: string;
  accuracyMode: string;
  offline: boolean;
}

// Null for anything that is not such a record, so a caller never mistakes a failed read for the
// defaults.
export function readWorkspaceLlmSettings(answer: unknown): WorkspaceLlmSettings | null {
  if (!answer || typeof answer !== "object") return null;
  const r = answer as Partial<Record<keyof WorkspaceLlmSettingsRecord, unknown>>;
  if (typeof r.adapterId !== "string" || typeof r.accuracyMode !== "string") return null;
  return { adapterId: r.adapterId, accuracyMode: r.accuracyMode, offline: r.offline === 1 };
}
