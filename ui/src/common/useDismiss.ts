import { useEffect, type RefObject } from "react";

// A menu that is open closes on Escape or on a press outside its anchor, as menus do elsewhere.
export function useDismiss(open: boolean, anchor: RefObject<HTMLElement>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => anchor.current && !anchor.current.contains(e.target as Node) && close();
    const escape = (e: KeyboardEvent) => e.key === "Escape" && close();
    document.addEventListener("mousedown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open, anchor, close]);
}
