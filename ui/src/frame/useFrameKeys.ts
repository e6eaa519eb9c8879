import { useEffect } from "react";
import type { Phase } from "../nav/navigation";
import { isTypingTarget, shortcutFor, type ShortcutAction } from "../shortcuts/shortcuts";

// Window-wide shortcuts: each key press maps to at most one action (see shortcutFor).
export function useFrameKeys(phase: Phase, act: (action: ShortcutAction) => void) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = shortcutFor(e, isTypingTarget(e.target), phase);
      if (!action) return;
      // Escape inside a field with its own meaning (the ask bar) is handled there first.
      if (action.kind === "escape" && e.defaultPrevented) return;
      e.preventDefault();
      act(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [phase, act]);
}
