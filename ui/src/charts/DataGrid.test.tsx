import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { mount, type Mounted } from "../testing/mount";
import { DataGrid } from "./DataGrid";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

const rows = Array.from({ length: 100_000 }, (_, i) => [i + 1, i % 3 ? `name ${i}` : null, { n: i }]);
const shown = (root: ParentNode) =>
  [...root.querySelectorAll(".data-grid-row")].map((r) => [r.getAttribute("aria-rowindex"), ...[...r.querySelectorAll("[role=cell]")].map((c) => c.textContent)]);

async function scrollTo(root: ParentNode, top: number) {
  const body = root.querySelector(".data-grid-body") as HTMLElement;
  Object.defineProperty(body, "scrollTop", { value: top, configurable: true });
  await act(async () => void body.dispatchEvent(new Event("scroll")));
}

describe("data grid", () => {
  it("draws only the rows in view, with their own values, wherever it is scrolled", async () => {
    page = await mount(<DataGrid result={{ columns: ["id", "name", "extra"], rows }} />);
    const root = page.host;
    expect([...root.querySelectorAll("[role=columnheader]")].map((h) => h.textContent)).toEqual(["id", "name", "extra"]);
    expect(root.querySelector("[role=table]")?.getAttribute("aria-rowcount")).toBe("100001");
    const first = shown(root);
    expect(first.length).toBeLessThan(30);
    expect(first[0]).toEqual(["2", "1", "NULL", '{"n":0}']);
    const rowElements = [...root.querySelectorAll(".data-grid-row")];

    // Down, down within a row, up to the top, down to the end, up again.
    for (const top of [28 * 50_000, 28 * 50_003 + 5, 0, 28 * 99_990, 28 * 70_000 + 9]) {
      await scrollTo(root, top);
      const now = shown(root);
      const firstIndex = Number(now[0][0]) - 2;
      // The drawn rows cover the 360 px view.
      expect(firstIndex).toBeLessThanOrEqual(Math.floor(top / 28));
      expect(firstIndex + now.length).toBeGreaterThanOrEqual(Math.min(100_000, Math.ceil((top + 360) / 28)));
      expect(now.length).toBeLessThan(30);
      now.forEach((row, i) => {
        const r = firstIndex + i;
        expect(row).toEqual([String(r + 2), String(r + 1), r % 3 ? `name ${r}` : "NULL", JSON.stringify({ n: r })]);
      });
      // Back at the top, the same row elements are in place: scrolling swapped their texts only.
      if (top === 0) expect([...root.querySelectorAll(".data-grid-row")].every((r, i) => r === rowElements[i])).toBe(true);
    }
  });

  it("shows a new result in place of the old one, even after a scroll", async () => {
    page = await mount(<DataGrid result={{ columns: ["id", "name", "extra"], rows }} />);
    await scrollTo(page.host, 28 * 50_000);
    const next = { columns: ["city"], rows: [["Oslo"], [null]] };
    await act(async () => page!.root.render(<DataGrid result={next} />));
    await scrollTo(page.host, 0);
    expect(shown(page.host)).toEqual([["2", "Oslo"], ["3", "NULL"]]);
  });

  it("reads epoch columns as dates", async () => {
    const day = Date.UTC(2024, 0, 15);
    page = await mount(<DataGrid result={{ columns: ["at"], rows: [[day], [day + 86_400_000]] }} />);
    const cells = [...page.host.querySelectorAll("[role=cell]")].map((c) => c.textContent);
    expect(cells).toHaveLength(2);
    expect(cells[0]).toMatch(/2024/);
  });
});
