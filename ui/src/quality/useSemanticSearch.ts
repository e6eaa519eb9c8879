// The semantic search box as a hook: availability read once on mount, hits of the latest query.
import { useEffect, useMemo, useState } from "react";
import { invoke, safeInvoke } from "../bridge";
import { debouncedSearch, type SearchView } from "./searchDebounce";

export function useSemanticSearch<T>(command: "semantic_search_rules" | "semantic_search_contracts") {
  const [available, setAvailable] = useState<boolean | null>(null);
  const [view, setView] = useState<SearchView<T>>({ hits: null, error: null });
  const [text, setText] = useState("");
  const box = useMemo(() => debouncedSearch<T>((query) => invoke<T[]>(command, { query, k: 20 }).then((h) => (Array.isArray(h) ? h : [])), setView), [command]);
  useEffect(() => {
    void safeInvoke<{ available?: boolean }>("get_embedding_status").then((s) => setAvailable(s?.available === true));
    return () => box.stop();
  }, [box]);
  return {
    available,
    text,
    hits: view.hits && view.hits.length ? view.hits : null,
    error: view.error,
    type: (t: string) => {
      setText(t);
      box.type(t);
    },
  };
}
