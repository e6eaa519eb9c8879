import { describe, expect, it, vi } from "vitest";
import type { Timer } from "../common/timer";
import { pollJob, POLL_INTERVAL_MS, type RemoteJob } from "./remoteJobs";
import { runScript } from "./scriptRun";

// A timer that runs only when told, so a test sees every scheduled poll.
function manualTimer() {
  const pending = new Map<number, { run: () => void; ms: number }>();
  let next = 1;
  const timer: Timer = {
    set: (run, ms) => (pending.set(next, { run, ms }), next++),
    clear: (h) => void pending.delete(h as number),
  };
  const fire = async () => {
    const [[id, entry]] = [...pending];
    pending.delete(id);
    expect(entry.ms).toBe(POLL_INTERVAL_MS);
    entry.run();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { timer, pending, fire };
}

const glueJob: RemoteJob = { kind: "glue", jobId: "jr_1", state: "PENDING" };

describe("remote job polling", () => {
  it.each([
    ["SUCCEEDED", [{ state: "RUNNING" }, { state: "SUCCEEDED" }], ["RUNNING", "SUCCEEDED"]],
    ["FAILED", [{ state: "RUNNING" }, { state: "FAILED", error: "boom" }], ["RUNNING", "FAILED"]],
    ["a failed poll", [{ state: "RUNNING" }, new Error("throttled")], ["RUNNING", "FAILED"]],
  ])("keeps polling every 3 s while running and stops on %s", async (_, answers, states) => {
    const { timer, pending, fire } = manualTimer();
    const seen: RemoteJob[] = [];
    const call = vi.fn(async () => {
      const a = answers[call.mock.calls.length - 1];
      if (a instanceof Error) throw a;
      return a;
    });
    pollJob(glueJob, call, (j) => seen.push(j), { jobName: "etl" }, timer);
    for (let i = 0; i < answers.length; i++) await fire();
    expect(seen.map((j) => j.state)).toEqual(states);
    expect(pending.size).toBe(0);
    expect(call).toHaveBeenCalledWith("poll_glue_job", { runId: "jr_1", jobName: "etl", region: "us-east-1" });
    if (answers[answers.length - 1] instanceof Error) expect(seen[seen.length - 1].error).toBe("throttled");
  });

  it("polls an accepted customer-executor run at the endpoint's base URL, reading its states without regard to case", async () => {
    const { timer, pending, fire } = manualTimer();
    const seen: RemoteJob[] = [];
    const answers = [{ state: "queued" }, { state: "running", stdout: "step 1" }, { state: "succeeded", stdout: "done", stderr: "" }];
    const call = vi.fn(async (_n: string, _a?: Record<string, unknown>) => answers[call.mock.calls.length - 1]);
    pollJob({ kind: "customer", jobId: "job 7", state: "PENDING" }, call, (j) => seen.push(j), { endpoint: "exec.example.com/v1/run" }, timer);
    for (let i = 0; i < answers.length; i++) await fire();
    expect(seen.map((j) => [j.state, j.output])).toEqual([["RUNNING", null], ["RUNNING", "step 1"], ["SUCCEEDED", "done"]]);
    expect(pending.size).toBe(0);
    expect(call).toHaveBeenCalledWith("poll_customer_executor_run", { input: { baseUrl: "https://exec.example.com", jobId: "job 7", timeoutSecs: 120 } });
  });

  it("leaves no timer behind when the notebook closes, even with a poll in flight", async () => {
    const { timer, pending, fire } = manualTimer();
    const onUpdate = vi.fn();
    let answer!: (v: unknown) => void;
    const stop = pollJob(glueJob, () => new Promise((r) => (answer = r)), onUpdate, undefined, timer);
    await fire();
    stop();
    answer({ state: "RUNNING" });
    await new Promise((r) => setTimeout(r, 0));
    expect(onUpdate).not.toHaveBeenCalled();
    expect(pending.size).toBe(0);
  });
});

describe("running a script on a compute target", () => {
  const local = { kind: "local", label: "local" };

  it("reports a failed remote submission and runs nothing locally", async () => {
    const call = vi.fn(async (name: string) => {
      if (name === "submit_emr_job") throw "AccessDenied";
      return {};
    });
    const out = await runScript({ kind: "inline", code: "print(1)" }, { kind: "emr", label: "AWS EMR Serverless", config: { appId: "a1" } }, call);
    expect(out).toEqual({ kind: "failed", message: "Remote submission failed: AccessDenied" });
    expect(call.mock.calls.map((c) => c[0])).toEqual(["submit_emr_job"]);
  });

  it("reports a failed customer submission without a local run", async () => {
    const call = vi.fn(async (_name: string, _args?: Record<string, unknown>) => Promise.reject(new Error("connection refused")));
    const out = await runScript({ kind: "inline", code: "x" }, { kind: "customer_python", label: "c", config: { endpoint: "exec.example.com" } }, call);
    expect(out.kind).toBe("failed");
    expect(call.mock.calls.map((c) => c[0])).toEqual(["submit_customer_executor_run"]);
    expect(call.mock.calls[0][1]).toMatchObject({ input: { baseUrl: "https://exec.example.com", submitUrl: null, kind: "customer_python", timeoutSecs: 120 } });
  });

  it("hands back an accepted asynchronous customer run as a pending job", async () => {
    const call = vi.fn(async () => ({ mode: "async", ok: true, jobId: "j42" }));
    const out = await runScript({ kind: "inline", code: "x" }, { kind: "customer_python", label: "c", config: { endpoint: "exec.example.com" } }, call);
    expect(out).toEqual({ kind: "job", job: { kind: "customer", jobId: "j42", state: "PENDING" } });
  });

  it.each([
    [{ kind: "uri" as const, uri: "s3://b/job.py" }, local, "Remote URI source requires a remote compute target (Glue, EMR, or Dataproc)."],
    [{ kind: "uri" as const, uri: "  " }, { kind: "glue", label: "AWS Glue" }, "Provide a script URI before running."],
  ])("refuses %j on %j without any command call", async (source, target, message) => {
    const call = vi.fn();
    expect(await runScript(source, target, call)).toEqual({ kind: "refused", message });
    expect(call).not.toHaveBeenCalled();
  });

  it("submits Glue with its defaults and hands back a pending job", async () => {
    const call = vi.fn(async () => "jr_9");
    const out = await runScript({ kind: "uri", uri: " s3://b/job.py " }, { kind: "glue", label: "AWS Glue", config: { roleArn: "arn:r" } }, call);
    expect(out).toEqual({ kind: "job", job: { kind: "glue", jobId: "jr_9", state: "PENDING" } });
    expect(call).toHaveBeenCalledWith("submit_glue_job", { script: "", scriptUri: "s3://b/job.py", jobName: "zolan-python-job", region: "us-east-1", roleArn: "arn:r" });
  });

  it("refuses a Dataproc key file as the access token before submitting", async () => {
    const call = vi.fn();
    const out = await runScript({ kind: "inline", code: "x" }, { kind: "dataproc", label: "GCP Dataproc", config: { project: "p", saKeyJson: '{"type":"service_account"}' } }, call);
    expect(out.kind).toBe("failed");
    expect(call).not.toHaveBeenCalled();
  });

  it("runs locally for 15 s with a note for a customer kind without an endpoint", async () => {
    const call = vi.fn(async (_name: string, _args?: Record<string, unknown>) => ({ stdout: "hi\n", stderr: "", warnings: [] }));
    const out = await runScript({ kind: "inline", code: "print('hi')" }, { kind: "customer_hdfs", label: "h", config: { endpoint: "" } }, call);
    expect(out).toMatchObject({ kind: "output", ok: true });
    expect((out as { text: string }).text).toContain("endpoint: unset");
    expect((out as { text: string }).text).toContain("read-only");
    expect(call.mock.calls[0][1]).toMatchObject({ request: { timeout_ms: 15000, trusted_mode: false, table_sample_limit: 1000 } });
  });
});
