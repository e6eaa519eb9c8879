// The frame's record of the active engine: what the title bar, the status bar, the connection
// manager, Ask and SQL Lab show and use. Every page action that installs an engine (a mount, an
// activation, the quick dialog's Test and Connect, a compute target) goes through `installEngine`,
// so the record follows whichever engine is really active; only a connection made or activated
// offers the schema reveal.
import type { Invoke } from "../ask/queryJob";
import { describeInstall, parseAnalyticalSession, type ActiveSession, type EngineOrigin } from "../startup/startupReads";

export interface Activation {
  session: ActiveSession;
  seq: number;
  // A connection made or activated: the frame offers the schema reveal.
  reveal: boolean;
}

type Listener = (value: Activation | null) => void;

export class ActiveConnectionStore {
  value: Activation | null = null;
  private listeners = new Set<Listener>();

  set(session: ActiveSession, reveal = false): void {
    this.value = { session, seq: (this.value?.seq ?? 0) + 1, reveal };
    for (const l of this.listeners) l(this.value);
  }

  // A rename of the connection the record names: the chip and the status bar follow it.
  relabel(profileKey: string, label: string): void {
    const current = this.value;
    if (!current || current.session.profileKey !== profileKey || current.session.label === label) return;
    this.value = { ...current, session: { ...current.session, label } };
    for (const l of this.listeners) l(this.value);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const activeConnection = new ActiveConnectionStore();

async function readSession(call: Invoke): Promise<ActiveSession> {
  try {
    return parseAnalyticalSession(await call("get_analytical_session"));
  } catch {
    return parseAnalyticalSession(null);
  }
}

// Runs a command that installs an engine (`activate_profile` or a configure command), then reads
// the analytical session again and tells the frame. Gives the command's answer.
export async function installEngine<T = unknown>(call: Invoke, command: string, args: Record<string, unknown>, origin: EngineOrigin, reveal: boolean): Promise<T> {
  const answer = await call<T>(command, args);
  activeConnection.set(describeInstall(await readSession(call), origin, answer), reveal);
  return answer;
}

// "Activate": builds the engine from the stored profile and secret.
export function activateProfile(call: Invoke, profileKey: string, label: string | null, reveal = true): Promise<unknown> {
  return installEngine(call, "activate_profile", { profileKey }, { via: "activation", profileKey, label }, reveal);
}

// A query refused for a stale epoch: something installed another engine meanwhile. The session is
// read again so the record (and with it Ask's schema and the next query's epoch) follows; the
// record keeps its own key and label, which the session cannot tell.
// Refusals that arrive together (a dashboard's widgets) share one read. An install that lands
// while the read is out has set a newer record, which the older read must not replace.
let resync: Promise<void> | null = null;
export function resyncSession(call: Invoke): Promise<void> {
  resync ??= (async () => {
    const seq = activeConnection.value?.seq ?? 0;
    try {
      const read = parseAnalyticalSession(await call("get_analytical_session"));
      if ((activeConnection.value?.seq ?? 0) !== seq) return;
      const known = activeConnection.value?.session;
      activeConnection.set(known ? { ...read, profileKey: known.profileKey, label: known.label } : read);
    } catch {
      // The record stays as it is; the refusal's text still tells the user.
    } finally {
      resync = null;
    }
  })();
  return resync;
}
