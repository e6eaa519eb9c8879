// Fails the web build when the Brotli-compressed output grows past its budget, and prints the
// entry chunk's compressed size.
import { brotliCompressSync } from "node:zlib";
import type { Plugin } from "vite";

export const BUNDLE_BUDGET_BYTES = 2.7 * 1024 * 1024;

export function bundleBudget(limit = BUNDLE_BUDGET_BYTES): Plugin {
  return {
    name: "bundle-budget",
    apply: "build",
    generateBundle(_, bundle) {
      let total = 0;
      let entry = 0;
      for (const item of Object.values(bundle)) {
        const bytes = brotliCompressSync(item.type === "chunk" ? item.code : item.source).length;
        total += bytes;
        if (item.type === "chunk" && item.isEntry) entry += bytes;
      }
      const kb = (n: number) => `${(n / 1024).toFixed(1)} kB`;
      this.info(`entry chunk ${kb(entry)} brotli; all output ${kb(total)} brotli (budget ${kb(limit)})`);
      if (total > limit) this.error(`web build is ${kb(total)} Brotli-compressed, over its ${kb(limit)} budget`);
    },
  };
}
