import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: Error | null;
}

// An error thrown while rendering replaces the page with a plain screen and a reload button.
export class ErrorScreen extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("[App] render failed:", error, info.componentStack);
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="error-screen" role="alert">
        <h2>Something went wrong.</h2>
        <p>Varnoth encountered an unexpected error. Please restart or reload the app.</p>
        <pre>{String(this.state.error.message || this.state.error)}</pre>
        <button className="btn primary" onClick={() => window.location.reload()}>Reload Application</button>
      </div>
    );
  }
}
