import { describe, expect, it } from "vitest";
import { planSteps, type PlanStep } from "./askRun";
import type { Phase } from "./askProcedure";

const statuses = (steps: PlanStep[]) => steps.map((s) => `${s.label}: ${s.status}`);

describe("plan steps", () => {
  it.each([
    ["parsing", []],
    ["planned", ["Route analysis (SQL / BI): done", "Generate SQL: pending", "Execute query: pending"]],
    ["generating_sql", ["Route analysis (SQL / BI): done", "Generate SQL: running", "Execute query: pending"]],
    ["executing", ["Route analysis (SQL / BI): done", "Generate SQL: done", "Execute query: running"]],
    ["done", ["Route analysis (SQL / BI): done", "Generate SQL: done", "Execute query: done"]],
  ] as [Phase, string[]][])("at %s", (phase, expected) => expect(statuses(planSteps([], phase, phase === "parsing" ? null : "sql_bi"))).toEqual(expected));

  it("keeps the planner's reason, cut to 80 characters, through the later phases", () => {
    const planned = planSteps([], "planned", "forecast", "x".repeat(100));
    const running = planSteps(planned, "executing", "forecast");
    expect(running[0]).toEqual({ label: "Route analysis (Forecast)", status: "done", detail: "x".repeat(80) });
  });

  it("answers the conversational lane in one finished step", () => {
    expect(statuses(planSteps([], "done", "conversational"))).toEqual(["Answer (Conversational): done"]);
  });

  it.each([
    ["a failure", "validation_failed", "error"],
    ["a cancellation", "query_cancelled", "cancelled"],
  ])("ends the running step on %s, leaving the others as they stood", (_, code, ended) => {
    const running = planSteps([], "executing", "sql_bi");
    expect(statuses(planSteps(running, "error", "sql_bi", undefined, code))).toEqual(["Route analysis (SQL / BI): done", "Generate SQL: done", `Execute query: ${ended}`]);
  });
});
