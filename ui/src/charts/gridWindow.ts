// Which rows a virtualized grid draws: the rows in view and a few spare ones on the side the scroll
// is heading to, so rows the compositor scrolls in ahead of the page are already drawn.
export interface RowWindow {
  first: number;
  last: number; // exclusive
  offset: number; // pixels above the first drawn row
}

// Rows a window holds: those in view, one more for a row cut at each edge, and the spare ones.
export function windowRows(viewHeight: number, rowHeight: number, overscan: number): number {
  return Math.ceil(viewHeight / rowHeight) + 1 + overscan;
}

// Every window holds the same number of rows (fewer only when the rows run out), so a grid can keep
// one element per row for good; at the end of the rows the spare ones sit above the view.
export function rowWindow(scrollTop: number, viewHeight: number, rowHeight: number, rowCount: number, overscan: number, up = false): RowWindow {
  const size = Math.min(rowCount, windowRows(viewHeight, rowHeight, overscan));
  const top = Math.floor(scrollTop / rowHeight);
  const first = Math.max(0, Math.min(up ? top - overscan : top, rowCount - size));
  return { first, last: first + size, offset: first * rowHeight };
}
