// Where the floating AI overlay sits: first centred horizontally and a third of the way down,
// then wherever it is dragged, always kept inside the window.

export const OVERLAY_WIDTH = 480;
export const OVERLAY_HEIGHT = 560;

export interface Point {
  x: number;
  y: number;
}

export function clampToWindow(p: Point, width: number, height: number): Point {
  return {
    x: Math.round(Math.min(Math.max(0, p.x), Math.max(0, width - OVERLAY_WIDTH))),
    y: Math.round(Math.min(Math.max(0, p.y), Math.max(0, height - OVERLAY_HEIGHT))),
  };
}

export function initialOverlayPosition(width: number, height: number): Point {
  return clampToWindow({ x: (width - OVERLAY_WIDTH) / 2, y: (height - OVERLAY_HEIGHT) / 3 }, width, height);
}

// The new top-left corner for a drag that started at `grab` (the pointer's offset inside the
// panel) and is now at `pointer`.
export function dragTo(pointer: Point, grab: Point, width: number, height: number): Point {
  return clampToWindow({ x: pointer.x - grab.x, y: pointer.y - grab.y }, width, height);
}
