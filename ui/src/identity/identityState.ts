// The identity state the frame is gated on, worked out from the five start-up reads: the current
// sign-in session, the workspaces, the user identity, the stored active workspace id and the
// sign-in providers.

type Row = Record<string, unknown>;

export interface SignInProvider {
  id: string;
  displayName: string;
  configured: boolean;
}

export interface Workspace {
  id: string;
  name: string;
  colorHex: string | null;
  environmentLabel: string | null;
}

export interface SignInSession {
  displayName: string | null;
  email: string | null;
  issuer: string;
  lastSeenAt: string | null;
}

export interface IdentityReads {
  session: unknown;
  workspaces: unknown;
  identity: unknown;
  activeWorkspaceId: unknown;
  providers: unknown;
}

export interface IdentityState {
  ready: boolean;
  identity: { displayName: string | null; email: string | null };
  session: SignInSession | null;
  workspaces: Workspace[];
  activeWorkspace: Workspace | null;
  providers: SignInProvider[];
  isAuthenticated: boolean;
  authConfigured: boolean;
  needsSignIn: boolean;
}

export const LOADING_IDENTITY: IdentityState = {
  ready: false,
  identity: { displayName: null, email: null },
  session: null,
  workspaces: [],
  activeWorkspace: null,
  providers: [],
  isAuthenticated: false,
  authConfigured: false,
  needsSignIn: false,
};

const isRow = (v: unknown): v is Row => !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const rows = (v: unknown): Row[] => (Array.isArray(v) ? v.filter(isRow) : []);

export function parseProviders(value: unknown): SignInProvider[] {
  return rows(value)
    .filter((p) => text(p.id))
    .map((p) => ({ id: String(p.id), displayName: text(p.display_name) ?? String(p.id), configured: p.configured === true }));
}

export function parseWorkspaces(value: unknown): Workspace[] {
  return rows(value)
    .filter((w) => text(w.workspace_id))
    .map((w) => ({
      id: String(w.workspace_id),
      name: text(w.name) ?? "Workspace",
      colorHex: text(w.color_hex),
      environmentLabel: text(w.environment_label),
    }));
}

export function parseSession(value: unknown): SignInSession | null {
  if (!isRow(value) || !text(value.session_id)) return null;
  return {
    displayName: text(value.display_name),
    email: text(value.email),
    issuer: text(value.issuer) ?? "",
    lastSeenAt: text(value.last_seen_at),
  };
}

// The active workspace is the stored active id, else the identity's, else the first workspace.
export function identityState(reads: IdentityReads): IdentityState {
  const identity = isRow(reads.identity) ? reads.identity : {};
  const workspaces = parseWorkspaces(reads.workspaces);
  const providers = parseProviders(reads.providers);
  const session = parseSession(reads.session);
  const wanted = [text(reads.activeWorkspaceId), text(identity.active_workspace_id)];
  const activeWorkspace =
    wanted.map((id) => workspaces.find((w) => w.id === id)).find((w) => w !== undefined) ?? workspaces[0] ?? null;
  const authConfigured = providers.some((p) => p.configured);
  return {
    ready: true,
    identity: { displayName: text(identity.display_name), email: text(identity.email) },
    session,
    workspaces,
    activeWorkspace,
    providers,
    isAuthenticated: session !== null,
    authConfigured,
    needsSignIn: authConfigured && session === null,
  };
}

// Up to two initials from the first two words of the first name available; "?" when none.
export function initials(...names: (string | null | undefined)[]): string {
  const name = names.find((n) => n && n.trim());
  if (!name) return "?";
  return name
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => [...word][0].toUpperCase())
    .join("");
}

export const SESSION_REFRESH_MS = 300_000;

// A re-read session replaces the old one; the gate follows from it.
export function withSession(state: IdentityState, session: unknown): IdentityState {
  const next = parseSession(session);
  return { ...state, session: next, isAuthenticated: next !== null, needsSignIn: state.ready && state.authConfigured && next === null };
}
