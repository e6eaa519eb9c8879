import { describe, expect, it } from "vitest";
import { contrastRatio, primaryText, readableOn } from "./contrast";

describe("readable colours", () => {
  it.each([
    ["#10b981", "#0b1220"],
    ["#2563eb", "#ffffff"],
    ["#60a5fa", "#0b1220"],
    ["#1e293b", "#ffffff"],
  ])("text on %s is %s", (bg, text) => expect(readableOn(bg)).toBe(text));

  it.each([
    ["#2563eb", "#ffffff", false],
    ["#60a5fa", "#0f172a", true],
    ["#10b981", "#f8fafc", false],
    ["#fbbf24", "#ffffff", false],
  ])("primary %s as text over %s (dark %s) reads at 4.5:1 on its tints", (primary, page, dark) => {
    const text = primaryText(primary, page, dark);
    expect(contrastRatio(text, page)).toBeGreaterThanOrEqual(4.5);
  });

  it("keeps a primary that already reads well", () => {
    expect(primaryText("#1e3a8a", "#ffffff", false)).toBe("#1e3a8a");
  });
});
