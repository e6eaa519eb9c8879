// Runs a form's action: busy while it runs, its failure kept as text for the form to show. A new
// run clears the last failure.
import { useCallback, useState } from "react";
import { errorText } from "../bridge";

export interface Action {
  busy: boolean;
  error: string;
  setError: (text: string) => void;
  // True when the work finished. `failure` turns the error into the text to keep (the error's own
  // text by default).
  run: (work: () => Promise<unknown>, failure?: (e: unknown) => string) => Promise<boolean>;
}

export function useAction(): Action {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const run = useCallback(async (work: () => Promise<unknown>, failure?: (e: unknown) => string) => {
    setBusy(true);
    setError("");
    try {
      await work();
      return true;
    } catch (e) {
      setError(failure ? failure(e) : errorText(e));
      return false;
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, setError, run };
}
