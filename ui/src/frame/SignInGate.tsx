import { useEffect, useState, type ReactNode } from "react";
import { invoke } from "../bridge";

type Gate = "loading" | "sign-in" | "open" | "open-unauthenticated";

// Shows the frame, or only the sign-in screen while providers are configured and there is no
// session. This is not the security boundary: the back end enforces sign-in.
export function SignInGate({ children }: { children: ReactNode }) {
  const [gate, setGate] = useState<Gate>("loading");
  useEffect(() => {
    Promise.all([invoke<unknown[]>("identity_list_providers"), invoke<unknown>("identity_current_session")])
      .then(([providers, session]) => {
        const configured = Array.isArray(providers) && providers.length > 0;
        setGate(!configured ? "open-unauthenticated" : session ? "open" : "sign-in");
      })
      .catch(() => setGate("open-unauthenticated"));
  }, []);

  if (gate === "loading") return null;
  if (gate === "sign-in") {
    return (
      <div className="error-screen">
        <h2>Sign in</h2>
        <p>Sign-in is required.</p>
      </div>
    );
  }
  return (
    <>
      {children}
      {gate === "open-unauthenticated" && (
        <span className="unauth-badge" title="No sign-in provider is configured. Configure one and restart to make sign-in required.">Unauthenticated</span>
      )}
    </>
  );
}
