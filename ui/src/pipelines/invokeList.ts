// The rows a list command answers. Lists fill panels and counts, so a failure, or an answer that
// is no list, reads as no rows.
import { invoke, type InvokeArgs } from "../bridge";

export async function invokeList<T>(name: string, args: InvokeArgs = {}): Promise<T[]> {
  try {
    const v = await invoke<T[]>(name, args);
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}
