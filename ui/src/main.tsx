import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./fonts.css";
import "./index.css";
import "react-grid-layout/css/styles.css";
import "react-resizable/css/styles.css";
import { App } from "./App";
import { recordCallsWith } from "./bridge";
import { traceStore } from "./inspector/traceStore";

// No top-level await in this entry module: a reload that interrupts a pending top-level await
// can hang the desktop web view's page process.
// Every command the page sends is listed in the Inspector's command log.
recordCallsWith((call) => traceStore.command(call));

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
