import { AppearanceProvider } from "./appearance/AppearanceContext";
import { ErrorScreen } from "./frame/ErrorScreen";
import { Frame } from "./frame/Frame";
import { SignInGate } from "./frame/SignInGate";
import { IdentityProvider, useIdentity } from "./identity/IdentityContext";
import "./frame/frame.css";

// Outermost first: the error screen, the identity state, the sign-in gate, the appearance (with
// the shell density) and the frame. The trace store is a module-level store.
export function App() {
  return (
    <ErrorScreen>
      <IdentityProvider>
        <SignInGate>
          <AppearanceProvider>
            <WorkspaceFrame />
          </AppearanceProvider>
        </SignInGate>
      </IdentityProvider>
    </ErrorScreen>
  );
}

// Switching the workspace starts the frame afresh, so every read is made for the new workspace.
function WorkspaceFrame() {
  const { activeWorkspace } = useIdentity();
  return <Frame key={activeWorkspace?.id ?? ""} />;
}
