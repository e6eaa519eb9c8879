import { afterEach, describe, expect, it } from "vitest";
import { askStore, EMPTY_ASK } from "./askState";
import { mergedTranscript } from "./askRun";
import { overlaySink } from "./overlaySink";

afterEach(() => askStore.apply(() => EMPTY_ASK));

describe("the overlay's sink", () => {
  it("keeps the turn in the shared conversation, the planning line replaced by the answer", () => {
    let t = 0;
    const sink = overlaySink(() => {}, () => ++t);
    sink.say("user", "count employees");
    sink.say("ai", "Planning analysis...");
    sink.replacePlanning("There are 12 employees.");
    sink.answer({ sql: "SELECT COUNT(*) FROM employees", result: { columns: ["n"], rows: [[12]] }, chartType: "table", chartReason: null, lane: "sql_bi" });
    expect(askStore.value.conversation.map((m) => [m.role, m.content])).toEqual([
      ["user", "count employees"],
      ["assistant", "There are 12 employees."],
      ["assistant", "Executed SQL: SELECT COUNT(*) FROM employees · 1 row(s). Open Ask for the chart and rows."],
    ]);
    // Ask shows the overlay's replies among its own.
    expect(mergedTranscript([], askStore.value.conversation).map((m) => m.role)).toEqual(["user", "ai", "ai"]);
  });
});
