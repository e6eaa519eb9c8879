// The onboarding dialog of an empty workspace: when it opens, and what "Save & continue" sends.
import type { Workspace } from "../identity/identityState";

export const ONBOARDING_DISMISSED_KEY = "zolan_onboarding_dismissed_v1";

export const ONBOARDING_STEPS = ["Welcome", "Your profile", "Connect", "Try a question", "Done"] as const;

export function onboardingOpens(ready: boolean, tablesMounted: number, dismissed: string | null): boolean {
  return ready && tablesMounted === 0 && dismissed !== "1";
}

export interface ProfileForm {
  displayName: string;
  email: string;
  workspaceName: string;
}

// The identity is updated when a name or e-mail is given; the workspace renamed when its name
// changed (to a non-blank one).
export function profileCalls(form: ProfileForm, workspace: Workspace | null): [string, Record<string, unknown>][] {
  const calls: [string, Record<string, unknown>][] = [];
  const name = form.displayName.trim();
  const email = form.email.trim();
  if (name || email) calls.push(["update_user_identity", { displayName: name || null, email: email || null }]);
  const wsName = form.workspaceName.trim();
  if (workspace && wsName && wsName !== workspace.name) {
    calls.push(["rename_workspace", { workspaceId: workspace.id, name: wsName, colorHex: workspace.colorHex, environmentLabel: workspace.environmentLabel }]);
  }
  return calls;
}
