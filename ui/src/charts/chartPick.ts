// The chart type the user picked for Ask's shown answer (null: the recommended one). Kept outside
// the screen so the frame can remember it per phase.
import { Store } from "../common/store";

export const askChartPick = new Store<string | null>(null);
