// Which of a screen's actions is running, so its control can say it is working and the others
// wait (an engine install, for one, waits for the installs asked before it).
import { useCallback, useState } from "react";

export function useWorking() {
  const [working, setWorking] = useState<string | null>(null);
  const run = useCallback(async (id: string, work: () => Promise<void>) => {
    setWorking(id);
    try {
      await work();
    } finally {
      setWorking(null);
    }
  }, []);
  return { working, run };
}
