// Controls of the application window for the page's own title bar (shell built-ins).
import { listen, type Unlisten } from "./events";
import { callShell, SHELL_BUILTINS, WINDOW_RESIZED_EVENT } from "./shell";

export interface WindowSize {
  width: number;
  height: number;
}

export const appWindow = {
  minimize: () => callShell<null>(SHELL_BUILTINS.windowMinimize),
  toggleMaximize: () => callShell<null>(SHELL_BUILTINS.windowToggleMaximize),
  close: () => callShell<null>(SHELL_BUILTINS.windowClose),
  isMaximized: () => callShell<boolean>(SHELL_BUILTINS.windowIsMaximized),
  onResized: (handler: (size: WindowSize) => void): Unlisten => listen<WindowSize>(WINDOW_RESIZED_EVENT, handler),
};
