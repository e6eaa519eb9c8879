// Subscribes a component to one of the page's small module-level stores.
import { useSyncExternalStore } from "react";

export interface Subscribable<T> {
  readonly value: T;
  subscribe(listener: (value: T) => void): () => void;
}

export function useStore<T>(store: Subscribable<T>): T {
  return useSyncExternalStore(
    (onChange) => store.subscribe(() => onChange()),
    () => store.value,
  );
}
