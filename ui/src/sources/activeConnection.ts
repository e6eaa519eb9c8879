// The connection made active from this page (the quick dialog, Sources, the connection manager,
// the local folder): the frame shows its label and tables and offers the schema reveal.
import type { Invoke } from "../ask/queryJob";
import { parseAnalyticalSession, type ActiveSession } from "../startup/startupReads";

export interface Activation {
  session: ActiveSession;
  seq: number;
}

type Listener = (value: Activation | null) => void;

export class ActiveConnectionStore {
  value: Activation | null = null;
  private listeners = new Set<Listener>();

  set(session: ActiveSession): void {
    this.value = { session, seq: (this.value?.seq ?? 0) + 1 };
    for (const l of this.listeners) l(this.value);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const activeConnection = new ActiveConnectionStore();

// After an activation the analytical session is read again; the activation's own answer fills
// what the session read lacks (or all of it when that read fails).
export async function announceActivation(call: Invoke, fallback: { profileKey?: string | null; label?: string | null; tables?: unknown }): Promise<void> {
  let session: ActiveSession;
  try {
    session = parseAnalyticalSession(await call("get_analytical_session"));
  } catch {
    session = parseAnalyticalSession(null);
  }
  const tables = Array.isArray(fallback.tables) ? fallback.tables.filter((t): t is string => typeof t === "string") : [];
  activeConnection.set({
    ...session,
    profileKey: session.profileKey ?? fallback.profileKey ?? null,
    label: session.label ?? fallback.label ?? null,
    tables: session.tables.length ? session.tables : tables,
  });
}

// "Activate": builds the engine from the stored profile and secret, then tells the frame.
export async function activateProfile(call: Invoke, profileKey: string, label: string | null): Promise<void> {
  const answer = (await call("activate_profile", { profileKey })) as { label?: string; tables?: unknown } | null;
  await announceActivation(call, { profileKey, label: answer?.label ?? label, tables: answer?.tables });
}
