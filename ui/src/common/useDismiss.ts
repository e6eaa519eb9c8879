import { useEffect, type RefObject } from "react";

// A menu that is open closes on Escape or on a press outside its anchor, as menus do elsewhere.
// The Escape that closes a menu is spent there, so the window's own Escape (closing the inspector,
// leaving focus mode) waits for the next one.
export function useDismiss(open: boolean, anchor: RefObject<HTMLElement>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => anchor.current && !anchor.current.contains(e.target as Node) && close();
    const escape = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    };
    document.addEventListener("mousedown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open, anchor, close]);
}
