import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { iterationLines, outcomeTone, readTraceView } from "./reasoningTrace";
import { ReasoningTracePanel } from "./ReasoningTracePanel";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const step = { iteration: 1, phase: "repair", validator_hint: null, critic_verdict: null, critic_reasons: null, repair_class: null };

describe("reasoning trace", () => {
  it.each([
    ["success", "good"],
    ["terminal", "bad"],
    ["exhausted", "bad"],
    ["repaired", "warn"],
  ])("colours the outcome %s as %s", (outcome, tone) => expect(outcomeTone(outcome)).toBe(tone));

  it.each([
    ["a passing critic is left out", { ...step, critic_verdict: "pass", critic_reasons: "fine" }, []],
    ["reasons before the verdict", { ...step, critic_verdict: "fail", critic_reasons: "wrong join" }, ["Critic: wrong join"]],
    ["the verdict without reasons", { ...step, critic_verdict: "fail" }, ["Critic: fail"]],
    ["an accepted answer whose review was not read", { ...step, phase: "success", critic_verdict: "not_checked", critic_reasons: "The reviewer's reply could not be read; the SQL was accepted without review." }, ["Critic: The reviewer's reply could not be read; the SQL was accepted without review."]],
    ["repair class and validator", { ...step, repair_class: "schema", validator_hint: "unknown column x" }, ["schema", "Validator: unknown column x"]],
  ])("lists an iteration: %s", (_, s, lines) => expect(iterationLines(s)).toEqual(lines));

  it("reads a trace view and refuses anything else", () => {
    expect(readTraceView(null)).toBeNull();
    expect(readTraceView({ trace: {} })).toBeNull();
    expect(readTraceView({ trace: { outcome: "success", iterations: 2 }, iterations: [{ iteration: 1, phase: "generate" }] })).toEqual({
      outcome: "success",
      iterations: 2,
      steps: [{ ...step, phase: "generate" }],
    });
  });

  it("loads the trace once on first opening and records a thumbs down with its comment", async () => {
    const view = { trace: { outcome: "exhausted", iterations: 1 }, iterations: [{ ...step, critic_verdict: "fail" }] };
    const { calls } = installFakeShell({ get_reasoning_trace: view, record_reasoning_feedback: null });
    page = await mount(<ReasoningTracePanel trace={{ id: "t1", sql: "SELECT 1", warnings: ["no LIMIT"] }} />);
    await click(buttonNamed(page.host, "Show reasoning trace"));
    await settle();
    expect(page.host.textContent).toContain("⚠ no LIMIT");
    expect(page.host.textContent).toContain("exhausted 1 iteration");
    expect(page.host.textContent).toContain("Iteration 1 — repairCritic: fail");
    await click(buttonNamed(page.host, "Hide reasoning trace"));
    await click(buttonNamed(page.host, "Show reasoning trace"));
    expect(calls("get_reasoning_trace")).toEqual([{ traceId: "t1" }]);
    await click(page.host.querySelector('[aria-label="Thumbs down"]'));
    const input = page.host.querySelector<HTMLInputElement>('[aria-label="What was wrong?"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, " wrong table ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(buttonNamed(page.host, "Send"));
    expect(calls("record_reasoning_feedback")).toEqual([{ traceId: "t1", rating: "down", comment: "wrong table" }]);
    expect(page.host.textContent).toContain("Thanks — feedback recorded.");
  });
});
