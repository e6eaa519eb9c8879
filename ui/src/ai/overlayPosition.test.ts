import { describe, expect, it } from "vitest";
import { dragTo, initialOverlayPosition } from "./overlayPosition";

describe("the floating AI overlay's position", () => {
  it.each([
    [1400, 900, { x: 460, y: 113 }],
    [900, 600, { x: 210, y: 13 }],
    [400, 500, { x: 0, y: 0 }],
  ])("starts centred and a third of the way down in a %ix%i window", (w, h, expected) => {
    expect(initialOverlayPosition(w, h)).toEqual(expected);
  });

  it.each([
    [{ x: 700, y: 300 }, { x: 40, y: 10 }, { x: 660, y: 290 }],
    [{ x: 5, y: 5 }, { x: 40, y: 10 }, { x: 0, y: 0 }],
    [{ x: 1399, y: 899 }, { x: 0, y: 0 }, { x: 920, y: 340 }],
  ])("a drag to %j holding the header at %j stays inside the window", (pointer, grab, expected) => {
    expect(dragTo(pointer, grab, 1400, 900)).toEqual(expected);
  });
});
