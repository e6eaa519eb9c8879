import { describe, expect, it } from "vitest";
import { holderIn, newRecordId } from "./freeId";

const stored = [
  { id: "sales", name: "sales-prod" },
  { id: "sales_2", name: "" },
  { id: "orders", name: "Orders" },
];
const holders = holderIn(stored, (r) => r.id, (r) => r.name);

describe("a new record's id", () => {
  it.each([
    ["a free derived id is kept", "returns", false, "returns"],
    ["a taken derived id takes the first free suffix, skipping held ones", "sales", false, "sales_3"],
    ["a derived id whose suffixes are free takes _2", "orders", false, "orders_2"],
    ["a free id typed by hand is kept", "orders_eu", true, "orders_eu"],
  ])("%s", async (_case, id, typed, expected) => {
    expect(await newRecordId(id, typed, holders)).toBe(expected);
  });

  it.each([
    ["names the record holding a typed id", "orders", "orders is already used by Orders."],
    ["names a holder without a name by its id", "sales_2", "sales_2 is already used by sales_2."],
  ])("refuses a typed id another record holds: %s", async (_case, id, message) => {
    await expect(newRecordId(id, true, holders)).rejects.toThrow(message);
  });

  it("asks a holder that reads each id alone once per id, in order", async () => {
    const asked: string[] = [];
    const held = new Set(["ds_sales", "ds_sales_2"]);
    const id = await newRecordId("ds_sales", false, async (candidate) => (asked.push(candidate), held.has(candidate) ? "Sales" : null));
    expect(id).toBe("ds_sales_3");
    expect(asked).toEqual(["ds_sales", "ds_sales_2", "ds_sales_3"]);
  });
});
