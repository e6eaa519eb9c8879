import { describe, expect, it } from "vitest";
import { asKeyList, filterPalette, fuzzyScore, paletteItems, pushRecent, toggleFavorite } from "./paletteModel";

describe("palette items", () => {
  it("puts the current phase's commands first and caps recents at 8", () => {
    const recent = Array.from({ length: 10 }, (_, i) => `table:t${i}`);
    const items = paletteItems("pipelines", recent);
    expect(items[0]).toMatchObject({ group: "Context", label: "Run Pipeline", hint: "⌘⇧↵", effect: { kind: "dry-run" } });
    expect(items.filter((i) => i.group === "Navigate")).toHaveLength(18);
    expect(items.filter((i) => i.group === "Recent").map((i) => i.label)).toEqual(recent.slice(0, 8).map((k) => k.slice(6)));
    expect(paletteItems("home", []).some((i) => i.group === "Context")).toBe(false);
  });
});

describe("fuzzy filter", () => {
  const items = paletteItems("home", []);
  it.each([
    ["sql", "SQL Lab"],
    ["snap", "Snapshots"],
    ["conn", "Connect data source"],
    ["decis", "Decisions"],
  ])("%s finds %s first", (query, label) => expect(filterPalette(items, query)[0].label).toBe(label));

  it("drops what does not match, keeps everything for a blank query", () => {
    expect(filterPalette(items, "zzzq")).toEqual([]);
    expect(filterPalette(items, "  ")).toHaveLength(items.length);
    expect(fuzzyScore("lab", "Lab")).not.toBeNull();
    expect(fuzzyScore("bal", "Lab")).toBeNull();
  });

  it("matches descriptions below labels", () => {
    const found = filterPalette(items, "chunking");
    expect(found[0].label).toBe("Open Corpus");
  });
});

describe("recents and favourites", () => {
  it("recents: newest first, no duplicates, at most 8", () => {
    let list: string[] = [];
    for (const k of ["a", "b", "c", "a"]) list = pushRecent(list, `dataset:${k}`);
    expect(list).toEqual(["dataset:a", "dataset:c", "dataset:b"]);
    for (let i = 0; i < 10; i++) list = pushRecent(list, `table:t${i}`);
    expect(list).toHaveLength(8);
    expect(list[0]).toBe("table:t9");
  });

  it("favourites: toggling removes or prepends, at most 12", () => {
    let list: string[] = [];
    for (let i = 0; i < 13; i++) list = toggleFavorite(list, `table:t${i}`);
    expect(list).toHaveLength(12);
    expect(list[0]).toBe("table:t12");
    expect(list).not.toContain("table:t0");
    expect(toggleFavorite(list, "table:t5")).not.toContain("table:t5");
  });

  it("keeps only lists of texts from storage", () => {
    expect(asKeyList(["a", 1, "b"], 8)).toEqual(["a", "b"]);
    expect(asKeyList({ a: 1 }, 8)).toEqual([]);
  });
});
