// An answer belongs to the engine it was asked of. Taken when a query or scan starts, the check
// tells, once its answer arrives, whether the frame's record still names that engine (the same
// session epoch), so a late answer of another engine is not shown under the new one.
import { useStore } from "../common/useStore";
import { activeConnection } from "./activeConnection";

export const recordEpoch = (): number | null => activeConnection.value?.session.epoch ?? null;

export function sameEngineCheck(): () => boolean {
  const epoch = recordEpoch();
  return () => recordEpoch() === epoch;
}

// The epoch of the engine the record names, for a screen's reads to be keyed on: each install
// reads them again, and the answer of a read made before it is dropped.
export const useRecordEpoch = (): number | null => useStore(activeConnection)?.session.epoch ?? null;
