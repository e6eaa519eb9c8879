// The frame's record of the active engine: what the title bar, the status bar, the connection
// manager, Ask and SQL Lab show and use. This file is its only writer. Every page action that
// installs an engine (a mount, an activation, the quick dialog's Test and Connect, a compute
// target, the start-up reconnect) goes through one queue, so installs reach the back end one at a
// time in the order asked and the last record set names the last engine installed.
import type { Invoke } from "../ask/queryJob";
import { asRows } from "../home/homeData";
import { noteProfilesChanged } from "./profileChanges";
import { describeInstall, parseAnalyticalSession, reconnectCandidate, tolerant, type ActiveSession, type EngineOrigin } from "../startup/startupReads";

// What the analytical session said when a record was made: the last activated profile's key
// (which configure commands leave in place) and the engine's kind. A later read of the session
// tells by them whether a profile was activated meanwhile.
export interface SessionMarks {
  activeProfileKey: string | null;
  engineKind: string | null;
}

export interface Activation {
  session: ActiveSession;
  seq: number;
  // A connection made or activated: the frame offers the schema reveal.
  reveal: boolean;
  // Which install made the record, by the order installs were asked (0: none); the frame offers
  // the reveal only for installs asked while it was up.
  asked: number;
  marks: SessionMarks;
  // The workspace whose profiles the record's key names: profile keys are unique only within a
  // workspace, so after a switch the carried record's key names none of the new one's profiles.
  workspaceId: string | null;
}

type Listener = (value: Activation | null) => void;

const marksOf = (read: ActiveSession): SessionMarks => ({ activeProfileKey: read.profileKey, engineKind: read.engineKind });

export class ActiveConnectionStore {
  value: Activation | null = null;
  // The workspace of the frame that is up, set at its start.
  workspaceId: string | null = null;
  private listeners = new Set<Listener>();
  private sets = 0;

  set(session: ActiveSession, reveal = false, made: { asked?: number; marks?: SessionMarks; workspaceId?: string | null } = {}): void {
    const workspaceId = made.workspaceId === undefined ? this.workspaceId : made.workspaceId;
    this.value = { session, seq: ++this.sets, reveal, asked: made.asked ?? 0, marks: made.marks ?? marksOf(session), workspaceId };
    for (const l of this.listeners) l(this.value);
  }

  // A rename of the connection the record names: the chip and the status bar follow it.
  relabel(profileKey: string, label: string): void {
    const current = this.value;
    if (!current || profileKeyHere(current, this.workspaceId) !== profileKey || current.session.label === label) return;
    this.value = { ...current, session: { ...current.session, label } };
    for (const l of this.listeners) l(this.value);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const activeConnection = new ActiveConnectionStore();

// The record's profile key as the frame's workspace knows it: none for a record whose profile
// belongs to another workspace (the one a switch carried over).
export function profileKeyHere(value: Activation | null, workspaceId: string | null = activeConnection.workspaceId): string | null {
  return value && value.workspaceId === workspaceId ? value.session.profileKey : null;
}

async function readSession(call: Invoke): Promise<ActiveSession> {
  try {
    return parseAnalyticalSession(await call("get_analytical_session"));
  } catch {
    return parseAnalyticalSession(null);
  }
}

// The engine queue. A failed turn does not hold up the next.
let queue: Promise<unknown> = Promise.resolve();
function inTurn<T>(work: () => Promise<T>): Promise<T> {
  const turn = queue.then(work);
  queue = turn.catch(() => undefined);
  return turn;
}

// Installs asked so far, and of them those the user asked (all but start-up reconnects).
let asked = 0;
let askedByUser = 0;
export const installsAsked = () => asked;

// What a user's install may carry besides its command.
export interface InstallAsk {
  // The workspace the install names (its profile's, its secret's); the frame's by default.
  workspaceId?: string | null;
  // True once the user took the ask back (closed its dialog): steps not yet sent are not sent.
  cancelled?: () => boolean;
  // Sent in the install's turn just before its command: the quick dialog registers the profile
  // its activation reads.
  before?: () => Promise<unknown>;
}

// A step the page did not send: its dialog was closed, or the frame left the workspace it was
// asked in, before the step's turn came.
export class NotSent extends Error {
  constructor() {
    super("Not sent: its dialog was closed or its workspace was left first.");
  }
}

// A profile a cancelled Connect would have saved is not saved, so its record names none.
const unsaved = (origin: EngineOrigin): EngineOrigin => (origin.via === "configure" ? { ...origin, profileKey: null } : origin);

// Runs an install in its turn, then reads the analytical session again and sets the record. Not
// sent (`sent` false) once the frame has left the workspace it was asked in, or when cancelled.
// An install already out when cancelled still sets the record, since the back end made it, but
// offers no reveal.
async function queueInstall<T>(call: Invoke, command: string, args: Record<string, unknown>, origin: EngineOrigin, reveal: boolean, ask: InstallAsk & { wanted?: () => boolean } = {}): Promise<{ sent: false } | { sent: true; answer: T }> {
  const ordinal = ++asked;
  const workspaceId = activeConnection.workspaceId;
  const cancelled = ask.cancelled ?? (() => false);
  const stopped = () => cancelled() || activeConnection.workspaceId !== workspaceId || !(ask.wanted?.() ?? true);
  return inTurn(async () => {
    if (stopped()) return { sent: false };
    if (ask.before) {
      await ask.before();
      if (stopped()) return { sent: false };
    }
    const answer = await call<T>(command, args);
    // An activation stamps its profile's last use: lists of saved connections read it again.
    if (origin.via === "activation") noteProfilesChanged();
    const read = await readSession(call);
    const kept = !cancelled();
    activeConnection.set(describeInstall(read, kept ? origin : unsaved(origin), answer), reveal && kept, { asked: ordinal, marks: marksOf(read), workspaceId });
    return { sent: true, answer };
  });
}

// Runs a command that installs an engine (`activate_profile` or a configure command) once the
// installs asked before it are done, then reads the analytical session again and tells the
// frame. Gives the command's answer; throws NotSent when it was not sent.
export async function installEngine<T = unknown>(call: Invoke, command: string, args: Record<string, unknown>, origin: EngineOrigin, reveal: boolean, ask: InstallAsk = {}): Promise<T> {
  askedByUser++;
  const done = await queueInstall<T>(call, command, args, origin, reveal, ask);
  if (!done.sent) throw new NotSent();
  return done.answer;
}

// The arguments of `activate_profile`: the key, and the workspace it belongs to, which the back
// end looks it up in (and refuses once another workspace is active).
function activationArgs(profileKey: string, workspaceId: string | null | undefined): Record<string, unknown> {
  const ws = workspaceId === undefined ? activeConnection.workspaceId : workspaceId;
  return ws ? { profileKey, workspaceId: ws } : { profileKey };
}

// "Activate": builds the engine from the stored profile and secret.
export function activateProfile(call: Invoke, profileKey: string, label: string | null, reveal = true, ask: InstallAsk = {}): Promise<unknown> {
  return installEngine(call, "activate_profile", activationArgs(profileKey, ask.workspaceId), { via: "activation", profileKey, label }, reveal, ask);
}

// A record that names no profile: the session's key is only the last activated profile's, which
// may no longer be the engine that answers; the engine's kind is all the session can tell of it.
const unnamed = (read: ActiveSession): ActiveSession => ({ ...read, profileKey: null, label: read.engineKind });

// The frame's start (again for each workspace): the first saved profile with a stored secret is
// activated, unless the user asks for an install before its turn comes; its tables become the
// mounted tables. The record the page has stands while the session's epoch is still its own (a
// workspace switch installs nothing); otherwise, until the reconnect answers, the session read at
// start makes one that names no profile, since that engine answers meanwhile. A frame gone
// meanwhile (`live` false, another workspace's frame started) sends no reconnect, which would
// activate in that workspace, and sets no record. Gives the record's session.
export async function startEngine(call: Invoke, log: (message: string, error: unknown) => void = console.warn, live: () => boolean = () => true, workspaceId: string | null = null): Promise<ActiveSession> {
  activeConnection.workspaceId = workspaceId;
  const userAsksAtStart = askedByUser;
  const setsAtStart = activeConnection.value?.seq ?? 0;
  const read = parseAnalyticalSession(await tolerant(call, log)("get_analytical_session"));
  const current = activeConnection.value;
  const installedMeanwhile = (current?.seq ?? 0) !== setsAtStart;
  const keptOverSwitch = current !== null && read.epoch !== null && current.session.epoch === read.epoch;
  if (live() && !installedMeanwhile && !keptOverSwitch) activeConnection.set(unnamed(read), false, { marks: marksOf(read) });
  const key = reconnectCandidate(asRows(await tolerant(call, log)("list_connection_profiles")));
  if (key) {
    const wanted = () => live() && askedByUser === userAsksAtStart;
    const reconnect = queueInstall(call, "activate_profile", activationArgs(key, workspaceId), { via: "activation", profileKey: key }, true, { wanted });
    await reconnect.catch((error) => log("[App] background invoke failed:", error));
  }
  return activeConnection.value?.session ?? unnamed(read);
}

// The record after a stale refusal's read: a changed profile key in the session is an
// activation, which the session names; the same key over the same kind of engine is still the
// record's own source; anything else was installed by a configure command the page did not make.
// An activation behind the page's back was made in the back end's workspace, the frame's.
function reread(known: Activation | null, read: ActiveSession): { session: ActiveSession; workspaceId: string | null } {
  const here = activeConnection.workspaceId;
  if (!known) return { session: unnamed(read), workspaceId: here };
  if (read.profileKey !== null && read.profileKey !== known.marks.activeProfileKey) return { session: read, workspaceId: here };
  if (read.profileKey === known.marks.activeProfileKey && read.engineKind === known.marks.engineKind) {
    return { session: { ...read, profileKey: known.session.profileKey, label: known.session.label }, workspaceId: known.workspaceId };
  }
  return { session: unnamed(read), workspaceId: here };
}

// Reads the session and sets the record by what it says (see `reread`).
async function rereadSession(call: Invoke): Promise<void> {
  try {
    const read = parseAnalyticalSession(await call("get_analytical_session"));
    const next = reread(activeConnection.value, read);
    activeConnection.set(next.session, false, { marks: marksOf(read), workspaceId: next.workspaceId });
  } catch {
    // The record stays as it is; the next refusal or word of an install reads it again.
  }
}

// A query refused for a stale epoch: something installed another engine behind the page's back.
// The session is read again in the engine queue, after the installs already asked, so the record
// (and with it Ask's schema and the next query's epoch) follows. Refusals that arrive together
// (a dashboard's widgets) share one read.
let resync: Promise<void> | null = null;
export function resyncSession(call: Invoke): Promise<void> {
  resync ??= inTurn(async () => {
    try {
      await rereadSession(call);
    } finally {
      resync = null;
    }
  });
  return resync;
}

const newerThanRecord = (epoch: number) => epoch > (activeConnection.value?.session.epoch ?? -1);

// An answer or event carrying the session's epoch (every install the back end makes announces
// its own): one newer than the record's is an install this page did not ask for, one asked by a
// page since reloaded say, and the session is read again. It waits its turn behind the installs
// asked, whose own reads make a later check find nothing newer.
export function followEpoch(call: Invoke, epoch: unknown): Promise<void> {
  if (typeof epoch !== "number" || !newerThanRecord(epoch)) return Promise.resolve();
  return inTurn(async () => {
    if (newerThanRecord(epoch)) await rereadSession(call);
  });
}
