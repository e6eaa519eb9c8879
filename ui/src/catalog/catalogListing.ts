// The catalog's datasets as the frame shows them (the data-setup drawer, quick search, Ask's
// grounding): read at start, and read again after any screen writes to the catalog.
import { safeInvoke } from "../bridge";
import { Store } from "../common/store";
import { asRows } from "../home/homeData";

type Row = Record<string, unknown>;

// Null until a screen has written to the catalog; until then the start-up read stands.
export const catalogListing = new Store<Row[] | null>(null);

export async function refreshCatalogListing(call: (name: string, args?: Record<string, unknown>) => Promise<unknown> = safeInvoke): Promise<void> {
  const rows = asRows(await call("list_catalog_datasets", { limit: 300 }).catch(() => undefined));
  catalogListing.apply(() => rows);
}
