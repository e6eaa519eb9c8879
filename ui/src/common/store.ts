// A small page-level store: one value, replaced through `apply`, with listeners told of each change.
export class Store<T> {
  private listeners = new Set<(value: T) => void>();
  constructor(private state: T) {}
  get value(): T {
    return this.state;
  }
  apply(change: (value: T) => T) {
    this.state = change(this.state);
    this.listeners.forEach((l) => l(this.state));
  }
  subscribe(listener: (value: T) => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}
