import type { ReactNode } from "react";
import { useIdentity } from "../identity/IdentityContext";
import { SignInScreen } from "../identity/SignInScreen";

// Nothing while the identity state loads; only the sign-in screen while a sign-in provider is
// configured and there is no session; otherwise the frame. This is not the security boundary:
// the back end enforces sign-in.
export function SignInGate({ children }: { children: ReactNode }) {
  const { ready, needsSignIn, authConfigured } = useIdentity();
  if (!ready) return null;
  if (needsSignIn) return <SignInScreen />;
  return (
    <>
      {children}
      {!authConfigured && (
        <span className="unauth-badge" title="No sign-in provider is configured. Configure one and restart to make sign-in required.">Unauthenticated</span>
      )}
    </>
  );
}
