// The connector descriptors for galleries and the wizard, with the built-in copy until (and
// unless) the back end's list arrives.
import { useEffect, useState } from "react";
import { invoke, loadErrorText } from "../bridge";
import { BUILT_IN_CONNECTORS, offeredConnectors, type ConnectorDescriptor } from "./connectors";

export function useConnectors(): { list: ConnectorDescriptor[]; fallbackReason: string | null } {
  const [state, setState] = useState<{ list: ConnectorDescriptor[]; fallbackReason: string | null }>({ list: BUILT_IN_CONNECTORS, fallbackReason: null });
  useEffect(() => {
    let live = true;
    invoke("list_connectors").then(
      (answer) => live && setState({ list: offeredConnectors(answer), fallbackReason: null }),
      (e) => live && setState({ list: BUILT_IN_CONNECTORS, fallbackReason: loadErrorText("list_connectors", e) }),
    );
    return () => void (live = false);
  }, []);
  return state;
}
