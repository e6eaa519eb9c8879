// A stand-in for the shell's injected bridge in component tests: commands answer from `answers`
// (a function may compute the answer; one that throws stands for a rejected command); every
// call is recorded.
import { vi } from "vitest";
import type { ShellBridge } from "../bridge/shell";

export type Answers = Record<string, unknown>;

export function installFakeShell(answers: Answers) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: ShellBridge = {
    invoke: vi.fn(async (name: string, args: unknown) => {
      if (!(name in answers)) throw `Command ${name} not found`;
      const answer = answers[name];
      return typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
    }),
    on: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  };
  window.__bridge = bridge;
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));
  const calls = (name: string) => (bridge.invoke as ReturnType<typeof vi.fn>).mock.calls.filter((c) => c[0] === name).map((c) => c[1]);
  return { bridge, emit, calls };
}

export function removeFakeShell() {
  delete window.__bridge;
}
