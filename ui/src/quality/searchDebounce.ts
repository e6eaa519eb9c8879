// A semantic search box: the query goes out 250 ms after the last keystroke and only with at
// least 3 characters (shorter ones clear the results); only the latest request's answer shows.
import { errorText } from "../bridge";
import { realTimer, type Timer } from "../common/timer";

export const SEARCH_DELAY_MS = 250;
export const SEARCH_MIN_CHARS = 3;

export interface SearchView<T> {
  hits: T[] | null;
  error: string | null;
}

export function debouncedSearch<T>(search: (query: string) => Promise<T[]>, show: (view: SearchView<T>) => void, timer: Timer = realTimer) {
  let pending: unknown = null;
  let latest = 0;
  return {
    type(text: string) {
      if (pending !== null) timer.clear(pending);
      pending = null;
      const request = ++latest;
      const query = text.trim();
      if (query.length < SEARCH_MIN_CHARS) return show({ hits: null, error: null });
      pending = timer.set(() => {
        pending = null;
        search(query).then(
          (hits) => request === latest && show({ hits, error: null }),
          (e) => request === latest && show({ hits: null, error: errorText(e) }),
        );
      }, SEARCH_DELAY_MS);
    },
    stop() {
      if (pending !== null) timer.clear(pending);
      pending = null;
      latest++;
    },
  };
}
