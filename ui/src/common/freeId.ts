// Stores upsert by id, so a new record saved under an id another record holds would replace that
// record without a word. A new record's id is checked against the records read for its save.

// The name of the record that holds an id, or null when none does.
export type IdHolder = (id: string) => string | null | Promise<string | null>;

// The id itself when free, else the first free "_2", "_3"… after it.
export async function firstFreeId(base: string, holderOf: IdHolder): Promise<string> {
  if ((await holderOf(base)) === null) return base;
  let n = 2;
  while ((await holderOf(`${base}_${n}`)) !== null) n++;
  return `${base}_${n}`;
}

// A derived id steps aside to the first free one; an id typed by hand is the user's choice, so one
// that another record holds is refused rather than changed.
export async function newRecordId(id: string, typedByHand: boolean, holderOf: IdHolder): Promise<string> {
  if (!typedByHand) return firstFreeId(id, holderOf);
  const holder = await holderOf(id);
  if (holder !== null) throw new Error(`${id} is already used by ${holder}.`);
  return id;
}

// Looks ids up in a list read for the save; a holder without a name is named by its id.
export function holderIn<T>(rows: readonly T[], idOf: (row: T) => string, nameOf: (row: T) => string | null | undefined): IdHolder {
  const names = new Map(rows.map((r) => [idOf(r), nameOf(r) || idOf(r)]));
  return (id) => names.get(id) ?? null;
}
