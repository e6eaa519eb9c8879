// The remembered shares of a layout's side panels: resized live, written as they change.
import { useEffect, useRef, useState } from "react";
import { maxShare, readShares, resizePanel, writeShares, type PanelLayout, type Shares } from "./panelShares";

export function usePanelShares(layout: PanelLayout, open: ReadonlySet<string>) {
  const [shares, setShares] = useState<Shares>(() => readShares(layout));
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else writeShares(layout, shares);
  }, [layout, shares]);
  const edge = (id: string) => {
    const panel = layout.panels.find((p) => p.id === id)!;
    return {
      share: shares[id],
      min: panel.min,
      max: maxShare(layout, shares, id, open),
      onResize: (share: number) => setShares((s) => resizePanel(layout, s, id, share, open)),
    };
  };
  return { shares, edge };
}
