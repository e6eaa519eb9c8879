import { describe, expect, it } from "vitest";
import { isTypingTarget, shortcutFor, type KeyPress } from "./shortcuts";

const ctrl = (key: string): KeyPress => ({ key, ctrlKey: true });
const meta = (key: string): KeyPress => ({ key, metaKey: true });

describe("shortcut rules", () => {
  it.each<[string, KeyPress, boolean, string, unknown]>([
    ["Ctrl+K toggles the palette", ctrl("k"), false, "home", { kind: "palette" }],
    ["Meta+K works while typing", meta("K"), true, "home", { kind: "palette" }],
    ["Ctrl+I toggles the Inspector", ctrl("i"), true, "home", { kind: "inspector" }],
    ["Ctrl+J opens the overlay", ctrl("j"), false, "home", { kind: "overlay" }],
    ["Ctrl+J does nothing on Ask", ctrl("j"), false, "query", null],
    ["Ctrl+1 goes to Sources", ctrl("1"), false, "home", { kind: "goto", phase: "connect" }],
    ["Ctrl+3 while typing still goes to Ask", ctrl("3"), true, "home", { kind: "goto", phase: "query" }],
    ["Meta+6 goes to Decisions", meta("6"), false, "home", { kind: "goto", phase: "agent_controls" }],
    ["Ctrl+7 is nothing", ctrl("7"), false, "home", null],
    ["Ctrl+0 is nothing", ctrl("0"), false, "home", null],
    ["Ctrl+Alt+K is nothing", { key: "k", ctrlKey: true, altKey: true }, false, "home", null],
    ["F1 toggles Help", { key: "F1" }, false, "home", { kind: "help" }],
    ["F1 while typing is nothing", { key: "F1" }, true, "home", null],
    ["? opens the sheet", { key: "?", shiftKey: true }, false, "home", { kind: "shortcuts" }],
    ["? while typing types", { key: "?", shiftKey: true }, true, "home", null],
    ["Ctrl+/ opens the sheet", ctrl("/"), false, "home", { kind: "shortcuts" }],
    ["Ctrl+/ while typing is nothing", ctrl("/"), true, "home", null],
    ["g opens the lens", { key: "g" }, false, "home", { kind: "lens" }],
    ["g while typing types the letter", { key: "g" }, true, "home", null],
    ["Alt+g is nothing", { key: "g", altKey: true }, false, "home", null],
    ["Escape always escapes", { key: "Escape" }, true, "home", { kind: "escape" }],
    ["a plain letter is nothing", { key: "x" }, false, "home", null],
    ["[ toggles the rail", { key: "[" }, false, "home", { kind: "rail" }],
    ["] toggles the Inspector", { key: "]" }, false, "home", { kind: "inspector" }],
    ["[ while typing types", { key: "[" }, true, "home", null],
  ])("%s", (_name, press, typing, phase, action) => {
    expect(shortcutFor(press, typing, phase as never)).toEqual(action);
  });

  it("knows which elements take typed text", () => {
    const editable = document.createElement("div");
    editable.contentEditable = "true";
    document.body.append(editable);
    // jsdom does not compute isContentEditable; the attribute stands in for it.
    Object.defineProperty(editable, "isContentEditable", { value: true });
    expect([document.createElement("input"), document.createElement("textarea"), editable].map(isTypingTarget)).toEqual([true, true, true]);
    expect([document.createElement("button"), document.body, null].map(isTypingTarget)).toEqual([false, false, false]);
    editable.remove();
  });
});
