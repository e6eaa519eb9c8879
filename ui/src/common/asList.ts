// An answer that should be a list: anything else reads as empty.
export const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
