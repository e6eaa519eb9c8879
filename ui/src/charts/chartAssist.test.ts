import { describe, expect, it, vi } from "vitest";
import { assistChart, assistWanted, resultSignature } from "./chartAssist";

const RESULT = { columns: ["department", "n"], rows: [["eng", 3], ["ops", 2], ["fin", 4]] };

describe("model-assisted chart pick", () => {
  it.each([
    [false, "auto", RESULT, false],
    [true, "auto", RESULT, true],
    [false, "advanced_sql", RESULT, true],
    [false, "ml_analytics", RESULT, true],
    [true, "auto", { columns: ["a"], rows: [] }, false],
  ] as const)("assist %s in mode %s → %s", (pref, mode, result, wanted) => {
    expect(assistWanted(pref, mode, result as never)).toBe(wanted);
  });

  it("takes an allowed tag once per result signature and keeps the rule's choice otherwise", async () => {
    const memo = new Map<string, string>();
    const invoke = vi.fn(async () => "[CHART_TYPE: donut]");
    expect(await assistChart(RESULT, "bar", "{}", invoke as never, memo)).toBe("doughnut");
    expect(await assistChart(RESULT, "bar", "{}", invoke as never, memo)).toBe("doughnut");
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(memo.has(resultSignature(RESULT))).toBe(true);

    const other = { ...RESULT, rows: [...RESULT.rows, ["hr", 1]] };
    expect(await assistChart(other, "bar", "{}", (async () => "[CHART_TYPE: candlestick]") as never, memo)).toBe("bar");
    expect(await assistChart(other, "bar", "{}", (async () => { throw "offline"; }) as never, memo)).toBe("bar");
    expect(await assistChart(other, "bar", "{}", (async () => "a pie, I think") as never, memo)).toBe("bar");
  });
});
