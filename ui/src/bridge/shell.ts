// The globals the desktop shell injects into the page. Outside the shell (the page opened in an
// ordinary browser during development) they are absent.

export interface ShellBridge {
  invoke(name: string, args: unknown, options?: unknown): Promise<unknown>;
  on(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __bridge?: ShellBridge;
  }
}

// The shell's own built-ins: routed by the shell, never by the command dispatcher. The "shell:"
// prefix cannot collide with a command name (those are lower-case letters, digits and "_").
export const SHELL_BUILTINS = {
  dialogOpen: "shell:dialog_open",
  windowMinimize: "shell:window_minimize",
  windowToggleMaximize: "shell:window_toggle_maximize",
  windowClose: "shell:window_close",
  windowIsMaximized: "shell:window_is_maximized",
} as const;

export const WINDOW_RESIZED_EVENT = "shell://window-resized";

export function shellBridge(): ShellBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = window.__bridge;
  return bridge && typeof bridge.invoke === "function" ? bridge : undefined;
}

export function isInShell(): boolean {
  return shellBridge() !== undefined;
}

export function outsideShellMessage(name: string): string {
  return `Not running inside the desktop shell: "${name}" is unavailable`;
}

// Calls a shell built-in; outside the shell it fails like any other call.
export function callShell<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(outsideShellMessage(name));
  return bridge.invoke(name, args) as Promise<T>;
}
