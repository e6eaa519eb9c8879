// Sink profiles: where materialized data lands. A profile saved here becomes the default, which
// published-asset snapshots and materialization pointers need.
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

// The store upserts by id, so an id another profile holds would silently replace that profile:
// "Lake (prod)" and "lake-prod" share a slug. A profile saved under its own name keeps its id; any
// other name gets the first free "_2", "_3"… after the derived id.
export function sinkProfileId(name: string, stored: readonly SinkProfile[]): string {
  const own = stored.find((p) => p.name === name);
  if (own) return own.profileId;
  const held = new Set(stored.map((p) => p.profileId));
  const base = baseSinkProfileId(name);
  if (!held.has(base)) return base;
  let n = 2;
  while (held.has(`${base}_${n}`)) n++;
  return `${base}_${n}`;
}

export const sinkFormReady = (f: SinkForm) => !!(f.name.trim() && f.landingPrefix.trim() && f.curatedPrefix.trim());

export function sinkProfileInput(f: SinkForm, stored: readonly SinkProfile[]) {
  const name = f.name.trim();
  return { profileId: sinkProfileId(name, stored), name, isDefault: true, landingPrefix: f.landingPrefix, curatedPrefix: f.curatedPrefix };
}
