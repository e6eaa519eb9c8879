// The native file and folder picker (a shell built-in).
import { callShell, SHELL_BUILTINS } from "./shell";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

// The chosen path (a list of paths with `multiple`), or null when the person cancelled.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return callShell(SHELL_BUILTINS.dialogOpen, { ...options });
}
