// Loads once on mount and again on `reload`; a failure is kept as text for the screen to show.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../bridge";

export function useLoader(read: () => Promise<void>): { error: string | null; setError: (e: string | null) => void; reload: () => Promise<void> } {
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(read);
  latest.current = read;
  const reload = useCallback(async () => {
    try {
      await latest.current();
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, []);
  useEffect(() => void reload(), [reload]);
  return { error, setError, reload };
}
