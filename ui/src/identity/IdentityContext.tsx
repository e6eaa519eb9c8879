import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import { useLoader } from "../common/useLoader";
import { identityState, LOADING_IDENTITY, SESSION_REFRESH_MS, withSession, type IdentityState } from "./identityState";

interface IdentityValue extends IdentityState {
  refresh: () => Promise<void>;
  switchWorkspace: (workspaceId: string) => Promise<void>;
  signIn: (provider: string) => Promise<void>;
  signOut: () => Promise<void>;
}

const IdentityContext = createContext<IdentityValue | null>(null);

const settled = (p: Promise<unknown>) => p.catch(() => null);

// The page can start before the back end has opened its knowledge base; until then the workspace
// list fails. The first read waits for it (up to a limit), so the frame does not start empty.
export const STARTUP_RETRY_MS = 250;
export const STARTUP_WAIT_MS = 10_000;

// Everything in parallel; a failed read stands for "nothing there" and the state is ready anyway.
async function readIdentity(): Promise<{ state: IdentityState; backendReady: boolean }> {
  let backendReady = true;
  const [session, workspaces, identity, activeWorkspaceId, providers] = await Promise.all([
    settled(invoke("identity_current_session")),
    invoke("list_workspaces").catch(() => {
      backendReady = false;
      return null;
    }),
    settled(invoke("get_user_identity")),
    settled(invoke("get_active_workspace_id")),
    settled(invoke("identity_list_providers")),
  ]);
  return { state: identityState({ session, workspaces, identity, activeWorkspaceId, providers }), backendReady };
}

async function firstRead(live: () => boolean): Promise<IdentityState> {
  const deadline = Date.now() + STARTUP_WAIT_MS;
  for (;;) {
    const { state, backendReady } = await readIdentity();
    if (backendReady || Date.now() >= deadline || !live()) return state;
    await new Promise((r) => setTimeout(r, STARTUP_RETRY_MS));
  }
}

export function IdentityProvider({ children }: { children: ReactNode }) {
  // Until a read has landed each read is a first read, which waits for the back end; a read that
  // a newer one (or unmounting) supersedes stops waiting, and only the newest read lands.
  const reads = useRef(0);
  const landed = useRef(false);
  const loaded = useLoader(async () => {
    const mine = ++reads.current;
    const state = landed.current ? (await readIdentity()).state : await firstRead(() => reads.current === mine);
    landed.current = true;
    return state;
  });
  const refresh = loaded.reload;
  // The session the timer read last, kept with the state it was read over: a newer full read
  // brings its own session and drops it.
  const [session, setSession] = useState<{ over: IdentityState | undefined; session: unknown } | null>(null);
  const read = loaded.data;
  const current = useRef(read);
  current.current = read;

  useEffect(() => {
    let live = true;
    // The session alone is re-read, so a sign-in that expired brings the gate back. It is kept
    // with the state current when it was asked for: a full read (after a sign-in, say) landing
    // while it was out is newer, and the older session must not override it.
    const timer = setInterval(() => {
      const over = current.current;
      invoke("identity_current_session").then(
        (s) => live && setSession({ over, session: s }),
        (error) => console.warn("[IdentityContext] session refresh failed:", error),
      );
    }, SESSION_REFRESH_MS);
    return () => {
      live = false;
      ++reads.current;
      clearInterval(timer);
    };
  }, []);

  const state = useMemo(() => {
    const s = read ?? LOADING_IDENTITY;
    return session && session.over === read ? withSession(s, session.session) : s;
  }, [read, session]);

  // Failures reach the caller (the sign-in screen and the switcher show them); the state is
  // re-read either way.
  const after = useCallback(
    async (call: Promise<unknown>) => {
      try {
        await call;
      } finally {
        await refresh();
      }
    },
    [refresh],
  );
  const switchWorkspace = useCallback((workspaceId: string) => after(invoke("switch_workspace", { workspaceId })), [after]);
  const signIn = useCallback((provider: string) => after(invoke("identity_sign_in_with", { provider })), [after]);
  const signOut = useCallback(() => after(invoke("identity_sign_out")), [after]);

  const value = useMemo(() => ({ ...state, refresh, switchWorkspace, signIn, signOut }), [state, refresh, switchWorkspace, signIn, signOut]);
  return <IdentityContext.Provider value={value}>{children}</IdentityContext.Provider>;
}

export function useIdentity(): IdentityValue {
  const value = useContext(IdentityContext);
  if (!value) throw new Error("useIdentity outside IdentityProvider");
  return value;
}
