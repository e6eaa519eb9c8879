import { useState } from "react";
import { useAction } from "../common/useAction";
import { useIdentity } from "./IdentityContext";

export function SignInScreen() {
  const { providers, signIn } = useIdentity();
  const { busy, error, run } = useAction();
  // The provider whose button shows the spinner while busy.
  const [pending, setPending] = useState("");

  const start = (provider: string) => {
    setPending(provider);
    return run(() => signIn(provider));
  };

  return (
    <div className="signin-screen">
      <div className="signin-panel">
        <h1>Varnoth</h1>
        <h2>Sign in to continue</h2>
        <p className="muted">Choose how you want to sign in. You'll stay signed in for 24 hours of activity.</p>
        <div className="signin-buttons">
          {providers.map((p) => (
            <button key={p.id} className="btn" disabled={!p.configured || busy} title={p.configured ? undefined : "Not configured in this build"} onClick={() => void start(p.id)}>
              {busy && pending === p.id && <span className="spinner" aria-hidden />}
              Continue with {p.displayName}
              {!p.configured && <span className="small muted"> · Not configured in this build</span>}
            </button>
          ))}
        </div>
        <p className="muted small">Your default browser will open. Complete sign-in there, then return here.</p>
        {error && <pre className="alert mono" role="alert">{error}</pre>}
      </div>
    </div>
  );
}
