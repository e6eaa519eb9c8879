import { describe, expect, it } from "vitest";
import { DEFAULT_LOOK, mergeLook, parseStyleProfiles, QUICK_LOOKS } from "./styleProfiles";

describe("style profiles", () => {
  it.each([
    ["nothing stored", null, DEFAULT_LOOK],
    ["unreadable text", "{not json", DEFAULT_LOOK],
    ["a palette only", '{"palette":"ocean"}', { ...DEFAULT_LOOK, palette: "ocean" }],
    ["part of a layout", { layout: { gap: 8 } }, { ...DEFAULT_LOOK, layout: { ...DEFAULT_LOOK.layout, gap: 8 } }],
    ["bad values", { themeMode: "sepia", layout: { shadowIntensity: 9, columns: "3", headerDensity: "tight" } }, { ...DEFAULT_LOOK, layout: { ...DEFAULT_LOOK.layout, shadowIntensity: 4 } }],
  ])("%s merges over the default look", (_, payload, look) => expect(mergeLook(payload)).toEqual(look));

  it("offers the two quick looks", () => {
    expect(QUICK_LOOKS.map((q) => [q.name, q.look.palette, q.look.layout.cardRadius, q.look.layout.headerDensity])).toEqual([
      ["Neon Zolan", "vibrant", 10, "compact"],
      ["High Contrast", "default", 12, "compact"],
    ]);
  });

  it("reads the stored rows, dropping those without an id", () => {
    expect(parseStyleProfiles([{ id: 3, name: "Mine", payload: "{}", is_active: 1 }, { name: "no id" }, "junk"])).toEqual([{ id: 3, name: "Mine", payload: "{}", isActive: true }]);
  });
});
