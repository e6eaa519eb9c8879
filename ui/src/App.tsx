import { AppearanceProvider } from "./appearance/AppearanceContext";
import { ErrorScreen } from "./frame/ErrorScreen";
import { Frame } from "./frame/Frame";
import { SignInGate } from "./frame/SignInGate";
import "./frame/frame.css";

// The error screen outermost, then the sign-in gate, the appearance and the frame.
export function App() {
  return (
    <ErrorScreen>
      <SignInGate>
        <AppearanceProvider>
          <Frame />
        </AppearanceProvider>
      </SignInGate>
    </ErrorScreen>
  );
}
