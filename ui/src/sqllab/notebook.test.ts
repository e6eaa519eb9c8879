import { describe, expect, it, vi } from "vitest";
import { datasetSql, newCell, newNotebook, openNotebook, saveArgs } from "./notebook";
import { sqlForQuestion } from "./nlCell";

describe("notebook documents", () => {
  it("saves a new notebook without an id and an opened one with its id; a running cell is stored as not run", () => {
    const fresh = newNotebook();
    const args = saveArgs({ ...fresh, cells: [{ ...newCell("python", "print(1)"), state: "running" }] });
    expect(args).not.toHaveProperty("id");
    expect(args).toMatchObject({ name: "Untitled notebook", description: null, workspaceId: null });
    expect(JSON.parse(args.cellsJson as string)[0]).toMatchObject({ kind: "python", text: "print(1)", state: "idle" });

    const opened = openNotebook({ id: 7, name: "Q3", description: "d", cells_json: args.cellsJson });
    expect(saveArgs(opened)).toMatchObject({ id: 7, name: "Q3" });
    expect(opened.cells[0].text).toBe("print(1)");
    expect(openNotebook({ id: 8, name: "", cells_json: "not json" })).toEqual({ id: 8, name: "Untitled notebook", description: null, cells: [] });
  });

  it.each([
    [{ datasetId: "ds_orders", name: "orders" }, ["Orders"], "duckdb", 'SELECT * FROM "Orders" LIMIT 50'],
    [{ datasetId: "ds_x", name: 'we"ird' }, ['we"ird'], "postgres", 'SELECT * FROM "we""ird" LIMIT 50'],
    [{ datasetId: "ds_x", name: "a`b" }, ["a`b"], "bigquery", "SELECT * FROM `a\\`b` LIMIT 50"],
    [{ datasetId: "ds_gone", name: "gone" }, ["orders"], "duckdb", "-- gone (ds_gone) is a catalog entry; connect a data source that holds it to query it."],
  ])("a chosen dataset %j over %j (%s) gives %s", (dataset, tables, engine, sql) => {
    expect(datasetSql(dataset, tables, engine)).toBe(sql);
  });
});

describe("NL cell", () => {
  it.each([
    ["no SQL block", "I cannot help.", { valid: true }, { error: "The model did not return executable SQL. Try rephrasing your question." }],
    ["invalid with a hint", "```sql\nDROP TABLE t\n```", { valid: false, user_hint: "Only reads are allowed." }, { error: "Only reads are allowed." }],
    ["invalid without a hint", "```sql\nDROP TABLE t\n```", { valid: false }, { error: "Generated SQL did not pass safety checks." }],
    ["valid", "Here.\n```sql\nSELECT 1\n```\n```sql\nSELECT 2\n```", { valid: true }, { sql: "SELECT 1" }],
  ])("%s", async (_, reply, check, expected) => {
    const call = vi.fn(async (name: string) => (name === "generate_sql" ? reply : check));
    expect(await sqlForQuestion("how many?", '{"tables":[]}', call)).toEqual(expected);
    const sent = call.mock.calls[0] as unknown as [string, { messages: { role: string; content: string }[]; analysisMode: string }];
    expect(sent[1].analysisMode).toBe("basic_sql");
    expect(sent[1].messages[sent[1].messages.length - 1].content.startsWith("how many?\n\nOutput contract:")).toBe(true);
  });
});

describe("saved question", () => {
  it("is named q_ and the time, carries the chart type, and needs a title and SQL", async () => {
    const { savedQuestionArgs } = await import("./SaveQuestion");
    expect(savedQuestionArgs({ title: " Top ", sql: "SELECT 1", collectionId: null, datasetId: null, chartType: "table" }, 42)).toEqual({ questionId: "q_42", title: "Top", datasetId: null, collectionId: null, sqlText: "SELECT 1", questionSpecJson: '{"chartType":"table"}', owner: null });
    expect(savedQuestionArgs({ title: " ", sql: "SELECT 1", collectionId: null, datasetId: null, chartType: "table" }, 42)).toBeNull();
  });
});
