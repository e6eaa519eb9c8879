import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { bundleBudget } from "./bundleBudget";

// The page's content security policy. Only the built page carries it: the dev server's
// hot-reload preamble is an inline script. The desktop shell also sends it as a header.
const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data:",
  "font-src 'self'",
  "connect-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

function contentSecurityPolicy(): Plugin {
  return {
    name: "content-security-policy",
    apply: "build",
    // Right after the charset, so that it governs every element the page loads.
    transformIndexHtml: (html) =>
      html.replace(/(<meta charset="UTF-8" \/>)/, `$1\n    <meta http-equiv="Content-Security-Policy" content="${CSP}" />`),
  };
}

export default defineConfig({
  plugins: [react(), contentSecurityPolicy(), bundleBudget()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // es2020 makes a top-level await a build error: one in the entry module can hang the
    // desktop web view when a reload interrupts it.
    target: "es2020",
    assetsInlineLimit: 0,
    // The charts chunk is large by nature; the Brotli budget above is the limit that counts.
    chunkSizeWarningLimit: 1000,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
