// Which rows a virtualized grid draws: only those in view plus a small margin.
export interface RowWindow {
  first: number;
  last: number; // exclusive
  offset: number; // pixels above the first drawn row
}

export function rowWindow(scrollTop: number, viewHeight: number, rowHeight: number, rowCount: number, overscan = 8): RowWindow {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(rowCount, Math.ceil((scrollTop + viewHeight) / rowHeight) + overscan);
  return { first, last: Math.max(first, last), offset: first * rowHeight };
}
