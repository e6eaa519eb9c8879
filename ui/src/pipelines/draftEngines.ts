// The engine each draft of this page was made for: the epoch of the record it was made under, with
// the record's engine kind and source (its profile, or a folder's label). Kept in session storage
// so that a reload keeps it; the epoch alone would not do should storage outlive a restart, which
// counts epochs from the start again. The drafts log names no engine, so a listed draft not noted
// here is for an engine not known.
import { activeConnection } from "../sources/activeConnection";
import { readJson, writeJson } from "../prefs/storage";

const DRAFT_ENGINES_KEY = "zolan_draft_engines";
const KEPT = 50; // the recent-drafts list shows five of each kind

interface MadeFor {
  epoch: number | null;
  kind: string | null;
  source: string | null;
}

const current = (epoch: number | null): MadeFor => {
  const session = activeConnection.value?.session;
  return { epoch, kind: session?.engineKind ?? null, source: session ? session.profileKey ?? session.label : null };
};

const noted = (): Record<string, MadeFor> => {
  const stored = readJson<unknown>(DRAFT_ENGINES_KEY, {}, "session");
  return stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, MadeFor>) : {};
};

export function noteDraftEngine(draftId: string, epoch: number | null) {
  const entries = Object.entries(noted()).filter(([id]) => id !== draftId);
  entries.push([draftId, current(epoch)]);
  writeJson(DRAFT_ENGINES_KEY, Object.fromEntries(entries.slice(-KEPT)), "session");
}

export const madeForEngine = (draftId: string, epoch: number | null): boolean => {
  const made = noted()[draftId];
  if (!made || typeof made !== "object") return false;
  const now = current(epoch);
  return made.epoch === now.epoch && made.kind === now.kind && made.source === now.source;
};
