// Named workspace preferences: their JSON payloads read from the stored list, and saved back.
import { invoke, safeInvoke } from "../bridge";

export type PreferencePick = <T>(name: string) => T | null;

// The stored list is read once; the returned pick gives one preference's payload from it, so a
// screen needing several preferences asks the back end a single time.
export async function readWorkspacePreferences(): Promise<PreferencePick> {
  const list = await safeInvoke<{ name?: string; payload?: unknown }[]>("list_workspace_preferences");
  return <T>(name: string): T | null => {
    const found = Array.isArray(list) ? list.find((p) => p?.name === name) : undefined;
    if (!found) return null;
    try {
      return (typeof found.payload === "string" ? JSON.parse(found.payload) : found.payload) as T;
    } catch {
      return null;
    }
  };
}

export async function readWorkspacePreference<T>(name: string): Promise<T | null> {
  return (await readWorkspacePreferences())<T>(name);
}

export function saveWorkspacePreference(name: string, value: unknown): Promise<unknown> {
  return invoke("save_workspace_preference", { name, payload: JSON.stringify(value) });
}
