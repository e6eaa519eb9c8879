import { describe, expect, it } from "vitest";
import { recall, remember } from "./phaseMemory";

describe("per-phase memory", () => {
  it("gives back what each phase held when it was left, independently of the others", () => {
    let memory = remember({}, "query", { appMode: "explore", tab: "sql", sql: "SELECT 1;", chartType: "bar" });
    memory = remember(memory, "model", { appMode: "catalog", tab: "lineage", sql: "", chartType: null });
    memory = remember(memory, "query", { appMode: "query", tab: "ask", sql: "SELECT 2;", chartType: "line" });
    expect(recall(memory, "query")).toEqual({ appMode: "query", tab: "ask", sql: "SELECT 2;", chartType: "line" });
    expect(recall(memory, "model")?.tab).toBe("lineage");
    expect(recall(memory, "home")).toBeNull();
  });
});
