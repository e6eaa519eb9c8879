import { describe, expect, it } from "vitest";
import { openRecentItem, quickSearch, selectedDataset, tableQuery, type SearchContext } from "./quickSearch";

const ctx: SearchContext = {
  resultColumns: ["order_total", "region"],
  datasets: [
    { datasetId: "ds_orders", name: "Orders", sinkUri: "s3://lake/bronze/orders" },
    { datasetId: "ds_web", name: "Web events", sinkUri: "s3://lake/raw/clickstream" },
  ],
  tables: ["orders", "customers", "inventory"],
};

describe("quick search", () => {
  it.each([
    ["  Catalog ", { kind: "phase", phase: "model" }],
    ["sql lab", { kind: "phase", phase: "sql_lab" }],
    ["my pipeline runs", { kind: "pipelines" }],
    ["Agent", { kind: "pipelines" }],
    ["REGION", { kind: "column", column: "region" }],
    ["orders", { kind: "dataset", datasetId: "ds_orders" }], // both a dataset and a table: the dataset wins
    ["clickstream", { kind: "dataset", datasetId: "ds_web" }],
    ["ds_web", { kind: "dataset", datasetId: "ds_web" }],
    ["cust", { kind: "table", table: "customers", sql: "SELECT * FROM customers LIMIT 100;" }],
    ["nothing like it", { kind: "none", message: "No catalog match found" }],
    ["   ", { kind: "none", message: "No catalog match found" }],
  ])("%j -> %j", (query, hit) => expect(quickSearch(query, ctx)).toEqual(hit));
});

describe("recent items and the selected dataset", () => {
  it.each([
    ["dataset:ds_orders", { kind: "dataset", datasetId: "ds_orders" }],
    ["dataset:gone", { kind: "missing", message: "Dataset no longer exists in catalog" }],
    ["table:inventory", { kind: "table", table: "inventory", sql: "SELECT * FROM inventory LIMIT 100;" }],
    ["table:old_table", { kind: "missing", message: "Table is not available in current schema" }],
  ])("opening %s", (key, result) => expect(openRecentItem(key, ctx)).toEqual(result));

  it.each([
    ["ds_web", ["dataset:ds_orders"], "ds_web"],
    [null, ["table:orders", "dataset:gone", "dataset:ds_web"], "ds_web"],
    [null, [], "ds_orders"],
    ["gone", [], "ds_orders"],
  ])("picked %s with recents %j selects %s", (picked, recent, id) => expect(selectedDataset(picked, recent, ctx.datasets)).toBe(id));

  it("nothing is selected without datasets", () => expect(selectedDataset(null, [], [])).toBeNull());
});

describe("the query that opens a table", () => {
  it.each([
    ["customers", "SELECT * FROM customers LIMIT 100;"],
    ["sales.orders_2024", "SELECT * FROM sales.orders_2024 LIMIT 100;"],
    ["order items", 'SELECT * FROM "order items" LIMIT 100;'],
    ['x"; DROP TABLE y; --', 'SELECT * FROM "x""; DROP TABLE y; --" LIMIT 100;'],
    ["1st_quarter", 'SELECT * FROM "1st_quarter" LIMIT 100;'],
  ])("%s", (table, sql) => {
    expect(tableQuery(table)).toBe(sql);
  });
});
