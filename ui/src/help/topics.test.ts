import { describe, expect, it } from "vitest";
import { HELP_TOPICS, keepSelection, moveSelection, orderTopics, searchTopics } from "./topics";

describe("help topics", () => {
  it("holds 17 distinct topics", () => expect(new Set(HELP_TOPICS.map((t) => t.id)).size).toBe(17));

  it("orders the current page's topics first, then the general ones", () => {
    const ids = orderTopics(HELP_TOPICS, "monitor").map((t) => t.id);
    expect(ids.slice(0, 4)).toEqual(["build-failed", "cloud-run-targets", "getting-started", "shortcuts"]);
    expect(ids).toHaveLength(17);
  });

  it.each([
    ["pyspark", ["local-machine-runs"]],
    ["PySpark", ["local-machine-runs"]],
    ["agent_controls", ["pii-routing", "decisions-queue"]],
    ["bge-small", ["embedding-model"]],
    ["no such thing", []],
  ])("search %s", (text, ids) => expect(searchTopics(HELP_TOPICS, text).map((t) => t.id)).toEqual(ids));

  it("keeps the selection while listed and moves within bounds", () => {
    const listed = searchTopics(HELP_TOPICS, "configure");
    expect(keepSelection(listed, "workspaces")).toBe("workspaces");
    expect(keepSelection(listed, "shortcuts")).toBe(listed[0].id);
    expect(keepSelection([], "shortcuts")).toBeNull();
    expect(moveSelection(listed, listed[0].id, -1)).toBe(listed[0].id);
    expect(moveSelection(listed, listed[0].id, 1)).toBe(listed[1].id);
    expect(moveSelection(listed, listed[listed.length - 1].id, 1)).toBe(listed[listed.length - 1].id);
  });
});
