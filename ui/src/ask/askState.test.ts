import { describe, expect, it } from "vitest";
import { ambientAsk, AskStore, EMPTY_ASK, openQuery, setGrounding, setLineageHint, submitPending, submitQuestion, type AskState } from "./askState";

describe("what the frame hands to Ask", () => {
  it("open-query switches to the SQL tab with the text, keeping the conversation", () => {
    const asked = submitQuestion(EMPTY_ASK, "revenue by month", 1);
    expect(openQuery(asked, "SELECT 1;")).toEqual({ ...asked, tab: "sql", sql: "SELECT 1;" });
  });

  it.each([
    ["a prompt waits on the ask tab", { ...EMPTY_ASK, tab: "sql" as const }, "  top customers ", { tab: "ask", pendingPrompt: "top customers" }],
    ["a blank prompt only opens the tab", { ...EMPTY_ASK, tab: "sql" as const, pendingPrompt: "earlier" }, "   ", { tab: "ask", pendingPrompt: "earlier" }],
    ["a later prompt replaces a waiting one", { ...EMPTY_ASK, pendingPrompt: "earlier" }, "later", { pendingPrompt: "later" }],
  ])("%s", (_, state: AskState, prompt, expected) => {
    expect(ambientAsk(state, prompt)).toMatchObject(expected);
  });

  it("the waiting prompt is submitted exactly once", () => {
    const waiting = ambientAsk(EMPTY_ASK, "why did signups drop?");
    const once = submitPending(waiting, 5);
    expect(once.conversation).toEqual([{ role: "user", content: "why did signups drop?", at: 5 }]);
    expect(once.pendingPrompt).toBeNull();
    expect(submitPending(once, 6)).toBe(once);
  });

  it("a blank question changes nothing and listeners hear only real changes", () => {
    const store = new AskStore();
    const heard: AskState[] = [];
    store.subscribe((s) => heard.push(s));
    store.apply((s) => submitQuestion(s, "  ", 1));
    store.apply((s) => submitQuestion(s, "hello", 2));
    expect(heard).toHaveLength(1);
    expect(store.value.conversation.map((m) => m.content)).toEqual(["hello"]);
  });

  it("the grounding dataset changes only when another one, or new details of it, arrive", () => {
    const store = new AskStore();
    const heard: AskState[] = [];
    store.subscribe((s) => heard.push(s));
    store.apply((s) => setGrounding(s, { id: "ds_orders", name: "orders" }));
    store.apply((s) => setGrounding(s, { id: "ds_orders", name: "orders" }));
    store.apply((s) => setGrounding(s, { id: "ds_orders", name: "orders", layer: "silver" }));
    expect(heard.map((s) => s.groundingTarget)).toEqual([{ id: "ds_orders", name: "orders" }, { id: "ds_orders", name: "orders", layer: "silver" }]);
  });
});

describe("the lineage hint of the grounding dataset", () => {
  it("is kept for its dataset, dropped when the selection moves, and ignored when it arrives late", () => {
    const grounded = setLineageHint(setGrounding(EMPTY_ASK, { id: "ds_1", name: "a" }), "ds_1", "Lineage graph hint: 2 indexed edges.");
    expect(grounded.lineageHint).toBe("Lineage graph hint: 2 indexed edges.");
    expect(setGrounding(grounded, { id: "ds_1", name: "renamed" }).lineageHint).toBe("Lineage graph hint: 2 indexed edges.");
    const moved = setGrounding(grounded, { id: "ds_2", name: "b" });
    expect(moved.lineageHint).toBeNull();
    expect(setLineageHint(moved, "ds_1", "stale")).toBe(moved);
  });
});
