// One named workspace preference: its JSON payload read from the stored list, and saved back.
import { invoke, safeInvoke } from "../bridge";

export async function readWorkspacePreference<T>(name: string): Promise<T | null> {
  const list = await safeInvoke<{ name?: string; payload?: unknown }[]>("list_workspace_preferences");
  const found = Array.isArray(list) ? list.find((p) => p?.name === name) : undefined;
  if (!found) return null;
  try {
    return (typeof found.payload === "string" ? JSON.parse(found.payload) : found.payload) as T;
  } catch {
    return null;
  }
}

export function saveWorkspacePreference(name: string, value: unknown): Promise<unknown> {
  return invoke("save_workspace_preference", { name, payload: JSON.stringify(value) });
}
