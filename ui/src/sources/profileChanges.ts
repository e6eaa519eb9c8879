// Counts the changes made to saved connections (a rename, a removal, a save, an activation, which
// stamps the profile's last use), wherever made, so a list open elsewhere (Sources under the title
// bar's manager) reads them again.
import { Store } from "../common/store";

export const profileChanges = new Store(0);
export const noteProfilesChanged = () => profileChanges.apply((n) => n + 1);
