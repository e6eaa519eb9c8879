// The rows a list command answers. Lists fill panels and counts, so a failure, or an answer that
// is no list, reads as no rows.
import { invoke, type InvokeArgs } from "../bridge";
import { asList } from "../common/asList";

export async function invokeList<T>(name: string, args: InvokeArgs = {}): Promise<T[]> {
  try {
    return asList<T>(await invoke(name, args));
  } catch {
    return [];
  }
}
