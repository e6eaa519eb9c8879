// The draggable edge of a side panel. Dragging or the arrow keys change the panel's share of the
// container; the edge sits on the panel's inner side ("right" for a left panel).
import { useRef, type KeyboardEvent, type PointerEvent } from "react";

interface Props {
  label: string;
  side: "left" | "right";
  share: number;
  min: number;
  max: number;
  onResize: (share: number) => void;
}

export function PanelEdge({ label, side, share, min, max, onResize }: Props) {
  const drag = useRef<{ x: number; share: number; width: number } | null>(null);
  const sign = side === "right" ? 1 : -1;

  const down = (e: PointerEvent<HTMLDivElement>) => {
    const container = e.currentTarget.parentElement?.parentElement;
    if (!container) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { x: e.clientX, share, width: container.getBoundingClientRect().width || 1 };
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d) onResize(d.share + (sign * (e.clientX - d.x) * 100) / d.width);
  };
  const up = () => {
    drag.current = null;
  };
  const key = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    onResize(share + sign * step);
  };

  return (
    <div
      className={`panel-edge ${side}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={Math.round(share)}
      aria-valuemin={min}
      aria-valuemax={Math.round(max)}
      tabIndex={0}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={up}
      onKeyDown={key}
    />
  );
}
