import { describe, expect, it, vi } from "vitest";
import { fakeClock } from "../testing/fakeClock";
import { CancelledError, runQueryJob, StaleSessionError, type Invoke } from "./queryJob";

// A back end whose job answers the given statuses in turn, then the last one forever.
function backEnd(statuses: object[], submit: object | null = { job_id: "j1" }) {
  let polls = 0;
  const invoke = vi.fn(async (name: string, _args?: unknown) => {
    if (name === "submit_query_execution_job") return submit;
    if (name === "cancel_query_execution_job") return null;
    return statuses[Math.min(polls++, statuses.length - 1)];
  });
  return invoke;
}
const names = (invoke: ReturnType<typeof vi.fn>) => invoke.mock.calls.map((c) => c[0]);
const done = { status: "completed", result: { columns: ["n"], rows: [[1]], row_count: 1 } };

describe("query job", () => {
  it("polls until completed and rewrites the dialect on submit", async () => {
    const invoke = backEnd([{ status: "queued", result: null }, { status: "running", result: null }, done]);
    const lines: string[] = [];
    const result = await runQueryJob("SELECT CAST(1 AS STRING)", { invoke: invoke as Invoke, clock: fakeClock(), sessionEpoch: 3, onStatus: (l) => lines.push(l) });
    expect(result.rows).toEqual([[1]]);
    expect(invoke.mock.calls[0][1]).toEqual({ sql: "SELECT CAST(1 AS VARCHAR)", clientSessionEpoch: 3 });
    expect(lines).toEqual(["Query job j1: queued", "Query job j1: running", "Query job j1: completed"]);
  });
  it("cancels a job still running at 60 s and fails with the time-out", async () => {
    const invoke = backEnd([{ status: "running", result: null }]);
    const warn = vi.fn();
    await expect(runQueryJob("SELECT 1", { invoke: invoke as Invoke, clock: fakeClock(), onWarning: warn })).rejects.toThrow("Query job timed out");
    expect(names(invoke)[names(invoke).length - 1]).toBe("cancel_query_execution_job");
    expect(names(invoke).filter((n) => n === "get_query_execution_result")).toHaveLength(400);
    expect(warn).toHaveBeenCalledWith("Query j1 timed out and was canceled");
  });
  it("cancels on request before the next poll", async () => {
    const invoke = backEnd([{ status: "running", result: null }]);
    let polls = 0;
    const cancelRequested = () => polls++ >= 2;
    await expect(runQueryJob("SELECT 1", { invoke: invoke as Invoke, clock: fakeClock(), cancelRequested })).rejects.toBeInstanceOf(CancelledError);
    expect(names(invoke)).toEqual(["submit_query_execution_job", "get_query_execution_result", "get_query_execution_result", "cancel_query_execution_job"]);
  });
  it.each([
    ["no job id", [], null, "Failed to submit query execution job"],
    ["a missing job", [null], { job_id: "j1" }, "Query job disappeared before completion"],
    ["a failure with info", [{ status: "failed", error_info: { code: "engine_error", message: "no such table" } }], { job_id: "j1" }, "engine_error: no such table"],
    ["a failure with text", [{ status: "failed", error: "boom" }], { job_id: "j1" }, "boom"],
    ["a failure with nothing", [{ status: "failed" }], { job_id: "j1" }, "Query job failed"],
    ["a canceled job", [{ status: "canceled" }], { job_id: "j1" }, "Query job was canceled"],
  ])("fails on %s", async (_, statuses, submit, message) => {
    await expect(runQueryJob("SELECT 1", { invoke: backEnd(statuses as object[], submit) as Invoke, clock: fakeClock() })).rejects.toThrow(message);
  });

  const REFUSAL = "Stale analytical session (client epoch 3, current 4). Reconnect or refresh the data source.";
  it.each([
    ["refused at submit", () => Promise.reject(REFUSAL), [], REFUSAL],
    ["failed in the runner", () => ({ job_id: "j1" }), [{ status: "failed", error_info: { code: "stale_session", message: "Analytical session changed while the query was queued; reconnect and resubmit." } }],
      "stale_session: Analytical session changed while the query was queued; reconnect and resubmit."],
  ])("a job %s for a stale epoch reads the session again, then fails with its own text", async (_, submit, statuses, message) => {
    const onStaleSession = vi.fn();
    const invoke = vi.fn(async (name: string, _args?: unknown) => (name === "submit_query_execution_job" ? submit() : statuses.shift()));
    const job = runQueryJob("SELECT 1", { invoke: invoke as Invoke, clock: fakeClock(), sessionEpoch: 3, onStaleSession });
    await expect(job).rejects.toBeInstanceOf(StaleSessionError);
    await expect(job).rejects.toThrow(message);
    expect(onStaleSession).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0][1]).toMatchObject({ clientSessionEpoch: 3 });
  });

  // The back end refuses a result whose session changed while it ran; one that changed after, before
  // the page read it, is refused here.
  it.each([
    [4, "stale_session: Analytical session changed while the query ran; reconnect and resubmit."],
    [3, null],
  ])("a result of epoch 3 read while the session is at %s", async (current, refusal) => {
    const invoke = vi.fn(async (name: string) =>
      name === "submit_query_execution_job" ? { job_id: "j1" } : name === "get_analytical_session" ? { epoch: current } : { ...done, session_epoch: 3 },
    );
    const onStaleSession = vi.fn();
    const job = runQueryJob("SELECT 1", { invoke: invoke as Invoke, clock: fakeClock(), sessionEpoch: 3, onStaleSession });
    if (refusal) {
      await expect(job).rejects.toBeInstanceOf(StaleSessionError);
      await expect(job).rejects.toThrow(refusal);
      expect(onStaleSession).toHaveBeenCalledTimes(1);
    } else {
      expect((await job).rows).toEqual([[1]]);
      expect(onStaleSession).not.toHaveBeenCalled();
    }
  });
});
