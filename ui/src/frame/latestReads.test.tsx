// Reads that can be made again before the last one answers: an older answer landing last must
// not replace the newer one.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { WINDOW_RESIZED_EVENT } from "../bridge/shell";
import { IdentityProvider, useIdentity } from "../identity/IdentityContext";
import { SESSION_REFRESH_MS } from "../identity/identityState";
import { DqRuleDialog } from "../pipelines/govern/DqRuleDialog";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { WindowControls } from "./WindowControls";

let page: Mounted | null = null;
afterEach(() => {
  vi.useRealTimers();
  page?.unmount();
  page = null;
  removeFakeShell();
});

const shownText = () => page!.host.textContent ?? "";

function WorkspaceShown() {
  const { activeWorkspace, refresh } = useIdentity();
  return <button onClick={() => void refresh()}>{activeWorkspace?.name ?? "none"}</button>;
}

function SignedIn() {
  const { isAuthenticated, refresh } = useIdentity();
  return <button onClick={() => void refresh()}>{isAuthenticated ? "signed in" : "signed out"}</button>;
}

describe("an older read answering last", () => {
  it("does not replace a refresh of the identity made during the first read", async () => {
    const workspaces = heldAnswers();
    installFakeShell({
      identity_current_session: null,
      list_workspaces: workspaces.answer,
      get_user_identity: { display_name: null },
      get_active_workspace_id: "ws_default",
      identity_list_providers: [],
    });
    page = await mount(<IdentityProvider><WorkspaceShown /></IdentityProvider>);
    await click(page.host.querySelector("button"));
    expect(workspaces.calls()).toBe(2);
    await workspaces.release(1, [{ workspace_id: "ws_default", name: "Renamed", is_default: 1 }]);
    await workspaces.release(0, [{ workspace_id: "ws_default", name: "Original", is_default: 1 }]);
    await settle();
    expect(shownText()).toBe("Renamed");
  });

  it("does not let the timer's session read, asked before a sign-in, undo the sign-in", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const sessions = heldAnswers();
    installFakeShell({
      identity_current_session: sessions.answer,
      list_workspaces: [],
      get_user_identity: { display_name: null },
      get_active_workspace_id: null,
      identity_list_providers: [],
    });
    page = await mount(<IdentityProvider><SignedIn /></IdentityProvider>);
    await sessions.release(0, null);
    await act(async () => void vi.advanceTimersByTime(SESSION_REFRESH_MS));
    await click(page.host.querySelector("button"));
    expect(sessions.calls()).toBe(3);
    await sessions.release(2, { session_id: "s1", issuer: "https://broker.example/", email: "ada@example.com" });
    expect(shownText()).toBe("signed in");
    await sessions.release(1, null);
    await settle();
    expect(shownText()).toBe("signed in");
  });

  it("does not replace the window's maximised state read on a later resize", async () => {
    const maximized = heldAnswers();
    const { emit } = installFakeShell({ "shell:window_is_maximized": maximized.answer });
    page = await mount(<WindowControls />);
    await act(async () => emit(WINDOW_RESIZED_EVENT, { width: 1, height: 1 }));
    expect(maximized.calls()).toBe(2);
    await maximized.release(1, true);
    await maximized.release(0, false);
    await settle();
    expect(page.host.querySelector('[aria-label="Restore"]')).not.toBeNull();
  });

  it("does not replace the recent drafts read by a second click", async () => {
    const recent = heldAnswers();
    installFakeShell({ list_recent_nl_drafts: recent.answer });
    page = await mount(<DqRuleDialog onClose={() => {}} onSaved={() => {}} />);
    await click(buttonNamed(page.host, "Recent drafts"));
    await click(buttonNamed(page.host, "Recent drafts"));
    expect(recent.calls()).toBe(2);
    await recent.release(1, [{ draft_id: "d2", intent: "newer intent", generated_json: "{}" }]);
    await recent.release(0, [{ draft_id: "d1", intent: "older intent", generated_json: "{}" }]);
    await settle();
    expect(shownText()).toContain("newer intent");
    expect(shownText()).not.toContain("older intent");
  });
});
