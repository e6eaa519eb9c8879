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
const sinkProfileId = (name: string) => ["sink", slug(name)].filter(Boolean).join("_");

export const sinkFormReady = (f: SinkForm) => !!(f.name.trim() && f.landingPrefix.trim() && f.curatedPrefix.trim());

export function sinkProfileInput(f: SinkForm) {
  return { profileId: sinkProfileId(f.name.trim()), name: f.name.trim(), isDefault: true, landingPrefix: f.landingPrefix, curatedPrefix: f.curatedPrefix };
}
