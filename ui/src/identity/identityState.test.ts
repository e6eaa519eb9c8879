import { describe, expect, it } from "vitest";
import { identityState, initials, withSession, type IdentityReads } from "./identityState";

const provider = (id: string, configured: boolean) => ({ id, display_name: id, configured });
const session = { session_id: "s1", issuer: "https://broker.example/", display_name: "Ada Lovelace", email: "ada@example.com", last_seen_at: "2026-01-01T00:00:00Z" };
const workspaces = [
  { workspace_id: "ws_default", name: "Default", is_default: 1 },
  { workspace_id: "ws_2", name: "Finance", environment_label: "prod", color_hex: "#10B981" },
];
const reads = (over: Partial<IdentityReads>): IdentityReads => ({ session: null, workspaces: [], identity: null, activeWorkspaceId: null, providers: [], ...over });

describe("the sign-in gate decision", () => {
  it.each([
    ["no providers", [], null, false, false],
    ["providers listed but none configured (the shipped build)", [provider("google", false), provider("github", false)], null, false, false],
    ["a configured provider and no session", [provider("google", false), provider("github", true)], null, true, true],
    ["a configured provider and a session", [provider("google", true)], session, true, false],
    ["a provider list that is not a list", { google: true }, null, false, false],
  ])("%s", (_, providers, s, configured, gated) => {
    const state = identityState(reads({ providers, session: s }));
    expect(state.ready).toBe(true);
    expect(state.authConfigured).toBe(configured);
    expect(state.needsSignIn).toBe(gated);
    expect(state.isAuthenticated).toBe(s !== null);
  });

  it("a session that expires on a later read brings the gate back, and a new one lifts it", () => {
    const signedIn = identityState(reads({ providers: [provider("google", true)], session }));
    const expired = withSession(signedIn, null);
    expect(expired).toMatchObject({ needsSignIn: true, isAuthenticated: false, session: null });
    expect(withSession(expired, session)).toMatchObject({ needsSignIn: false, isAuthenticated: true });
    const unconfigured = identityState(reads({}));
    expect(withSession(unconfigured, null).needsSignIn).toBe(false);
  });
});

describe("the active workspace", () => {
  it.each([
    ["the stored active id", "ws_2", { active_workspace_id: "ws_default" }, "ws_2"],
    ["the identity's id when the stored one is unknown", "gone", { active_workspace_id: "ws_2" }, "ws_2"],
    ["the first workspace otherwise", null, null, "ws_default"],
  ])("is %s", (_, activeWorkspaceId, identity, expected) => {
    expect(identityState(reads({ workspaces, activeWorkspaceId, identity })).activeWorkspace?.id).toBe(expected);
  });

  it("is absent without workspaces, and rows without an id are dropped", () => {
    expect(identityState(reads({ workspaces: [{ name: "no id" }] })).activeWorkspace).toBeNull();
    expect(identityState(reads({ workspaces })).workspaces[1]).toEqual({ id: "ws_2", name: "Finance", colorHex: "#10B981", environmentLabel: "prod" });
  });
});

describe("initials", () => {
  it.each([
    [["Ada Lovelace", null, "Default"], "AL"],
    [[null, "ada@example.com", "Default"], "A"],
    [["  ", null, "data team ops"], "DT"],
    [[null, null, null], "?"],
    [["émile zola", null, null], "ÉZ"],
  ])("%j -> %s", (names, expected) => expect(initials(...names)).toBe(expected));
});
