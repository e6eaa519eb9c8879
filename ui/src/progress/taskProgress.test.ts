import { afterEach, describe, expect, it, vi } from "vitest";
import { ProgressLine } from "./taskProgress";

afterEach(() => vi.useRealTimers());

describe("the task progress line", () => {
  it.each([
    [true, 1800],
    [false, 4500],
  ])("after the task ends (success %s) it stays %i ms", (ok, ms) => {
    vi.useFakeTimers();
    const line = new ProgressLine();
    line.step("Sync", "Pushing snapshot");
    line.finish(ok);
    expect(line.value).toMatchObject({ phase: "Sync", status: ok ? "succeeded" : "failed" });
    vi.advanceTimersByTime(ms - 1);
    expect(line.value).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(line.value).toBeNull();
  });

  it("a new task that starts while the last one lingers is not cleared by the old timer", () => {
    vi.useFakeTimers();
    const line = new ProgressLine();
    line.step("Sync", "push");
    line.finish(true);
    line.step("Catalog", "Registering");
    vi.advanceTimersByTime(10_000);
    expect(line.value).toEqual({ phase: "Catalog", step: "Registering", status: "running" });
    line.finish(true, "done");
    expect(line.value?.step).toBe("done");
  });
});
