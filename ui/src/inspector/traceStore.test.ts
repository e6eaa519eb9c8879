import { describe, expect, it } from "vitest";
import { TraceStore, forTurn, latestGroundedness, turnChipLabel } from "./traceStore";

describe("trace store", () => {
  it("keeps the newest 120 traces, 80 commands and 40 turns; clear empties all", () => {
    const store = new TraceStore();
    for (let i = 0; i < 130; i++) store.trace({ level: "info", message: `t${i}` });
    for (let i = 0; i < 90; i++) store.command({ command: `c${i}`, summary: "", success: true });
    for (let i = 0; i < 45; i++) store.turn(`turn${i}`, `q${i}`);
    store.turn("turn44", "again"); // one per turn id
    const { traces, commands, turns } = store.value;
    expect([traces.length, commands.length, turns.length]).toEqual([120, 80, 40]);
    expect([traces[0].message, traces[traces.length - 1].message, commands[0].command, turns[0].label]).toEqual(["t129", "t10", "c89", "again"]);
    store.clear();
    expect(store.value).toEqual({ traces: [], commands: [], turns: [] });
  });

  it("replays one turn and reads the newest groundedness", () => {
    const store = new TraceStore();
    store.trace({ level: "info", message: "a", turnId: "x", groundedness: 0.8123 });
    store.trace({ level: "info", message: "b", turnId: "y" });
    store.command({ command: "run_query", summary: "ok", success: true, turnId: "x" });
    expect(forTurn(store.value, "x")).toMatchObject({ traces: [{ message: "a" }], commands: [{ command: "run_query" }] });
    expect(forTurn(store.value, null).traces).toHaveLength(2);
    expect(latestGroundedness(store.value.traces)).toBe("81.2%");
    expect(latestGroundedness([])).toBeNull();
    expect(turnChipLabel("x".repeat(30))).toBe(`${"x".repeat(28)}…`);
  });
});
