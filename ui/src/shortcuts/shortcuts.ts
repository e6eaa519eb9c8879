// The frame's keyboard shortcuts as a pure rule: a key press (and whether the person is typing
// in a field) maps to at most one action. Modifier chords work while typing; bare keys ("?",
// "g", F1) do not, so that they can be typed.
import type { Phase } from "../nav/navigation";

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}

export type ShortcutAction =
  | { kind: "palette" }
  | { kind: "inspector" }
  | { kind: "overlay" }
  | { kind: "goto"; phase: Phase }
  | { kind: "help" }
  | { kind: "shortcuts" }
  | { kind: "lens" }
  | { kind: "rail" }
  | { kind: "escape" };

export const DIGIT_PHASES: readonly Phase[] = ["connect", "model", "query", "pipelines", "publish", "agent_controls"];

// True when the element takes typed text: an input, a text area or editable content.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || tag === "select" || element.isContentEditable === true;
}

export function shortcutFor(press: KeyPress, typing: boolean, phase: Phase): ShortcutAction | null {
  const chord = Boolean(press.ctrlKey || press.metaKey);
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;

  if (chord && !press.altKey) {
    if (key === "k") return { kind: "palette" };
    if (key === "i") return { kind: "inspector" };
    if (key === "j") return phase === "query" ? null : { kind: "overlay" };
    if (key === "/") return typing ? null : { kind: "shortcuts" };
    const digit = Number.parseInt(key, 10);
    if (key.length === 1 && digit >= 1 && digit <= DIGIT_PHASES.length) return { kind: "goto", phase: DIGIT_PHASES[digit - 1] };
    return null;
  }
  if (key === "Escape") return { kind: "escape" };
  if (typing || press.altKey || chord) return null;
  if (key === "F1") return { kind: "help" };
  if (key === "?") return { kind: "shortcuts" };
  if (key === "g") return { kind: "lens" };
  // The shortcuts sheet's "Shell & layout" keys: the navigator rail and the Inspector.
  if (key === "[") return { kind: "rail" };
  if (key === "]") return { kind: "inspector" };
  return null;
}
