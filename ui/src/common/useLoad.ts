// A read that runs when its key changes: the answer, the error text and a reload.
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../bridge";

export function useLoad<T>(load: () => Promise<T>, key: unknown[] = []): { data: T | undefined; error: string | null; loading: boolean; reload: () => void } {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    setLoading(true);
    load()
      .then((v) => live && (setData(v), setError(null)))
      .catch((e) => live && setError(errorText(e)))
      .finally(() => live && setLoading(false));
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tick, ...key]);
  return { data, error, loading, reload: useCallback(() => setTick((t) => t + 1), []) };
}
