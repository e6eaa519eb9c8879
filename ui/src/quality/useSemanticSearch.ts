// The semantic search box as a hook: hits of the latest query. Whether embeddings are available is
// read once by the screen (useEmbeddingsAvailable) and handed to each tab; null while not known.
import { useEffect, useMemo, useState } from "react";
import { invoke, safeInvoke } from "../bridge";
import { useLoader } from "../common/useLoader";
import { debouncedSearch, type SearchView } from "./searchDebounce";

export function useEmbeddingsAvailable(): boolean | null {
  return useLoader(() => safeInvoke<{ available?: boolean }>("get_embedding_status").then((s) => s?.available === true)).data ?? null;
}

export function useSemanticSearch<T>(command: "semantic_search_rules" | "semantic_search_contracts", available: boolean | null) {
  const [view, setView] = useState<SearchView<T>>({ hits: null, error: null });
  const [text, setText] = useState("");
  const box = useMemo(() => debouncedSearch<T>((query) => invoke<T[]>(command, { query, k: 20 }).then((h) => (Array.isArray(h) ? h : [])), setView), [command]);
  useEffect(() => () => box.stop(), [box]);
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
