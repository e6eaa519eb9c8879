// A read that runs on mount, when its key changes and on `reload`: the answer, whether a read is
// under way, and a failure kept as text for the screen to show. Only the latest read may land, so
// a slow answer for an old key never overwrites a newer one; a reload keeps the last answer shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../bridge";

export interface Loaded<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
  setError: (e: string | null) => void;
  reload: () => Promise<void>;
}

export function useLoader<T = void>(read: () => Promise<T>, key: unknown[] = []): Loaded<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const latest = useRef(read);
  latest.current = read;
  const turn = useRef(0);
  const reload = useCallback(async () => {
    const mine = ++turn.current;
    setLoading(true);
    try {
      const value = await latest.current();
      if (mine !== turn.current) return;
      setData(value);
      setError(null);
    } catch (e) {
      if (mine === turn.current) setError(errorText(e));
    } finally {
      if (mine === turn.current) setLoading(false);
    }
  }, []);
  useEffect(() => {
    // The last key's answer or failure is not this key's: none is shown until this read lands.
    setData(undefined);
    setError(null);
    void reload();
    return () => void ++turn.current;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reload, ...key]);
  return { data, error, loading, setError, reload };
}

// A read made when the user picks something (a run, a search): only the last pick's answer shows,
// and picking the same thing again reads it again. Nothing is read before the first pick or after
// a pick of null, which clears what was shown.
export function usePickedLoader<K, T>(read: (key: K) => Promise<T>): Loaded<T> & { pick: (key: K | null) => void } {
  const [picked, setPicked] = useState<{ key: K } | null>(null);
  const loaded = useLoader(() => (picked ? read(picked.key) : Promise.resolve(undefined)), [picked]);
  const pick = useCallback((key: K | null) => setPicked(key === null ? null : { key }), []);
  return { ...loaded, pick };
}
