// The engine each draft of this page was made for, as the epoch of the record it was made under.
// The drafts log names no engine, so a listed draft this page did not make (before a reload or a
// restart, which installs the engine anew) is for an engine not known.
const madeAt = new Map<string, number | null>();

export function noteDraftEngine(draftId: string, epoch: number | null) {
  madeAt.set(draftId, epoch);
}

export const madeForEngine = (draftId: string, epoch: number | null): boolean => madeAt.has(draftId) && madeAt.get(draftId) === epoch;
