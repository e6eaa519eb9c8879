// Sink profiles: where materialized data lands. A profile saved here becomes the default, which
// published-asset snapshots and materialization pointers need.
import { firstFreeId, holderIn } from "../common/freeId";
import { slug } from "../common/ids";

export interface SinkProfile {
  profileId: string;
  name: string;
  isDefault: number;
  landingPrefix: string;
  curatedPrefix: string;
}

export interface SinkForm {
  name: string;
  landingPrefix: string;
  curatedPrefix: string;
}

export const EMPTY_SINK_FORM: SinkForm = { name: "", landingPrefix: "", curatedPrefix: "" };

// "Lake (prod)" → "sink_lake_prod"; a name without letters or digits keeps only the prefix.
const baseSinkProfileId = (name: string) => ["sink", slug(name)].filter(Boolean).join("_");

// "Lake (prod)" and "lake-prod" share a slug. A profile saved under its own name keeps its id; any
// other name gets the first free id after the derived one.
export async function sinkProfileId(name: string, stored: readonly SinkProfile[]): Promise<string> {
  const own = stored.find((p) => p.name === name);
  if (own) return own.profileId;
  return firstFreeId(baseSinkProfileId(name), holderIn(stored, (p) => p.profileId, (p) => p.name));
}

export const sinkFormReady = (f: SinkForm) => !!(f.name.trim() && f.landingPrefix.trim() && f.curatedPrefix.trim());

// `stored` is the list read for this save: the one shown may be missing or out of date.
export async function sinkProfileInput(f: SinkForm, stored: readonly SinkProfile[]) {
  const name = f.name.trim();
  return { profileId: await sinkProfileId(name, stored), name, isDefault: true, landingPrefix: f.landingPrefix, curatedPrefix: f.curatedPrefix };
}
