// A fake shell answer that holds each call's reply until the test lets it go, so that two reads
// of one command can be made to answer in whatever order a test needs.
import { act } from "react";

export function heldAnswers() {
  const pending: ((value: unknown) => void)[] = [];
  return {
    answer: () => new Promise((ok) => pending.push(ok)),
    // Lets the `call`th read (from 0) answer `value`.
    release: (call: number, value: unknown) => act(async () => pending[call](value)),
    calls: () => pending.length,
  };
}
