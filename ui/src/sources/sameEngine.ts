// An answer belongs to the engine it was asked of. Taken when a query or scan starts, the check
// tells, once its answer arrives, whether the frame's record still names that engine (the same
// session epoch), so a late answer of another engine is not shown under the new one.
import { activeConnection } from "./activeConnection";

export const recordEpoch = (): number | null => activeConnection.value?.session.epoch ?? null;

export function sameEngineCheck(): () => boolean {
  const epoch = recordEpoch();
  return () => recordEpoch() === epoch;
}
