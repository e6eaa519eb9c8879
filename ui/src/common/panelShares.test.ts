import { afterEach, describe, expect, it } from "vitest";
import { layoutKey, readShares, resizePanel, type PanelLayout } from "./panelShares";

const layout: PanelLayout = {
  name: "t",
  panels: [{ id: "a", defaultShare: 18, min: 14, max: 28 }, { id: "b", defaultShare: 22, min: 16 }],
  fillMin: 30,
};
const both = new Set(["a", "b"]);
afterEach(() => localStorage.clear());

describe("panel shares", () => {
  it.each([
    ["within bounds", "a", 20, both, 20],
    ["below the minimum", "a", 3, both, 14],
    ["above the panel's maximum", "a", 40, both, 28],
    ["into the flexible panel's minimum", "b", 65, both, 52], // 100 - 30 - 18
    ["with the other panel closed", "b", 75, new Set(["b"]), 70],
    ["not a number", "a", Number.NaN, both, 18],
  ])("resizes %s", (_, id, share, open, want) => {
    expect(resizePanel(layout, { a: 18, b: 22 }, id, share, open)[id]).toBe(want);
  });

  it("reads remembered shares and falls back on anything out of bounds or unreadable", () => {
    expect(readShares(layout)).toEqual({ a: 18, b: 22 });
    localStorage.setItem(layoutKey("t"), JSON.stringify({ a: 25, b: 40 }));
    expect(readShares(layout)).toEqual({ a: 25, b: 40 });
    localStorage.setItem(layoutKey("t"), JSON.stringify({ a: 5, b: "x" }));
    expect(readShares(layout)).toEqual({ a: 18, b: 22 });
    localStorage.setItem(layoutKey("t"), JSON.stringify({ a: 28, b: 60 })); // leaves the fill under 30 %
    expect(readShares(layout)).toEqual({ a: 18, b: 22 });
    localStorage.setItem(layoutKey("t"), "{");
    expect(readShares(layout)).toEqual({ a: 18, b: 22 });
  });
});
