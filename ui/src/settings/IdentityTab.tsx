// "Identity": the signed-in user and Sign out.
import { useState } from "react";
import { errorText } from "../bridge";
import { useIdentity } from "../identity/IdentityContext";
import { issuerName, lastActive } from "./identityText";

export function IdentityTab() {
  const { session, signOut } = useIdentity();
  const [error, setError] = useState("");
  if (!session) return <p className="muted">No active session.</p>;
  const who = session.displayName || session.email || "";
  return (
    <div className="settings-tab">
      <h3>Identity</h3>
      <p className="muted">You're signed in. Sign-in is required and refreshes after 24 hours of inactivity.</p>
      <div className="row">
        <span className="avatar" aria-hidden>{(who[0] ?? "?").toUpperCase()}</span>
        <div>
          <strong>{session.displayName || "Signed-in user"}</strong>
          {session.email && <div className="muted small">{session.email}</div>}
          <div className="muted small">via {issuerName(session.issuer)} · last active {lastActive(session.lastSeenAt, Date.now())}</div>
        </div>
      </div>
      <button type="button" onClick={() => signOut().catch((e) => setError(errorText(e)))}>Sign out</button>
      {error && <p className="error-text" role="alert">{error}</p>}
    </div>
  );
}
