// Whether a component is still on screen. An answer that lands after it is gone (an install that
// waited its turn, say) must not close or replace the dialog the user has moved on to.
import { useCallback, useEffect, useRef } from "react";

export function useMounted(): () => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);
  return useCallback(() => mounted.current, []);
}
