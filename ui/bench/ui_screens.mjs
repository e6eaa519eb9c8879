// Screen benchmark over the built page in Debian's chromium, against the page's own fake shell:
//   RESULT first_paint_<screen>_ms   median time from the navigation click to the screen painted
//                                    (SQL Lab and the notebook with their code editor loaded),
//                                    with its ratio to the Home screen of the same run;
//   RESULT grid_100k_frame_ms        p95 script, style and layout time of one scroll frame of the
//                                    shared grid over 100,000 rows, with its ratio to 1,000 rows;
//   RESULT grid_100k_painted_ms      p95 of the same frames up to their paint and compositing done;
//   RESULT pipeline_canvas_200_ms    median time from opening a pipeline of 200 steps and 500 edges
//                                    to its canvas painted, with its ratio to 10 steps.
// Run `npm run build` first (scripts/bench.sh ui_screens does).
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { fakeShell, requireBuiltPage, serveDist } from "../e2e/harness.mjs";
import { canvasPaint } from "./pipelineCanvas.mjs";

const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
const dist = join(fileURLToPath(new URL(".", import.meta.url)), "..", "dist");
requireBuiltPage(CHROMIUM, dist);

const REPEATS = 7;
const FRAMES = 120;
const { server, origin } = await serveDist(dist);
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });

async function open(rows = 0, cachedWidgets = false) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(({ n, cached }) => {
    localStorage.setItem("zolan_first_run", "false");
    localStorage.setItem("zolan_onboarding_dismissed_v1", "1");
    if (n) window.__benchRows = n;
    if (cached) window.__benchCachedWidgets = 20;
  }, { n: rows, cached: cachedWidgets });
  await page.addInitScript(fakeShell);
  await page.goto(origin + "/");
  await page.waitForSelector(".home");
  return { page, context };
}

// Time from the click to the first frame painted with `ready` in the page.
function timeTo(page, trigger, ready) {
  return page.evaluate(async ({ trigger, ready }) => {
    const t0 = performance.now();
    if (trigger.kind === "rail") {
      [...document.querySelectorAll(".rail-entry")].find((b) => b.querySelector(".rail-label")?.textContent?.trim() === trigger.label).click();
    } else if (trigger.kind === "tab") {
      [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent?.trim() === trigger.tab).click();
    } else {
      document.querySelector(".palette-input").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    }
    await new Promise((done) => {
      const look = () => (document.querySelector(ready) ? done() : requestAnimationFrame(look));
      look();
    });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }, { trigger, ready });
}

// Opens a screen from the rail or the palette; gives the time from the click (or Enter) to the
// screen painted.
async function go(page, trigger, ready) {
  if (trigger.kind === "palette") {
    await page.keyboard.press("Control+k");
    await page.waitForSelector(".palette-input");
    await page.keyboard.type(trigger.query);
  } else if (trigger.kind === "tab") {
    // A tab of Ask: from Ask shown on its first tab.
    await page.locator(".rail-entry", { hasText: trigger.rail }).first().click();
    await page.click('[role="tab"] >> text=Ask');
  }
  return timeTo(page, trigger, ready);
}

// The baseline: Home, the start screen, drawn with the page itself rather than loaded on demand.
const HOME = { kind: "rail", label: "Home" };
const HOME_READY = ".home .card";
const SOURCES = { kind: "rail", label: "Sources" };
const SOURCES_READY = ".connector-gallery";

const SCREENS = [
  ["home", HOME, HOME_READY],
  ["ask", { kind: "rail", label: "Ask" }, ".ask-screen"],
  ["sources", SOURCES, SOURCES_READY],
  ["settings", { kind: "rail", label: "Settings" }, ".settings-panel"],
  ["profile", { kind: "palette", query: "Profile" }, ".profile-board"],
  ["monitor", { kind: "rail", label: "Monitor" }, ".dataops .bars"],
  ["decisions", { kind: "rail", label: "Decisions" }, ".proposal-detail pre"],
  ["pipelines", { kind: "rail", label: "Pipelines" }, ".pipelines-screen .pipelines-tabs"],
  ["sql_lab", { kind: "palette", query: "SQL Lab" }, ".sql-lab .cm-editor"],
  ["notebook", { kind: "tab", rail: "Ask", tab: "BYOC" }, ".notebook .cm-editor"],
  ["catalog", { kind: "rail", label: "Catalog" }, ".catalog-screen .data-plane"],
  ["quality", { kind: "rail", label: "Quality" }, ".rules-board .rule-card"],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

const { page, context } = await open();
const paint = {};
for (let i = 0; i < REPEATS; i++) {
  for (const [name, trigger, ready] of SCREENS) {
    // Each time from another screen: from Home, and Home itself from Sources.
    if (name !== "home") await go(page, HOME, HOME_READY);
    else await go(page, SOURCES, SOURCES_READY);
    (paint[name] ??= []).push(await go(page, trigger, ready));
  }
}
await context.close();
const base = median(paint.home);
for (const [name] of SCREENS) {
  const ms = median(paint[name]);
  console.log(`RESULT first_paint_${name}_ms ${ms.toFixed(1)} ms`);
  if (name !== "home") console.log(`RESULT first_paint_${name}_ratio ${(ms / base).toFixed(2)} x`);
}

// A saved dashboard of 20 widgets, every one served from the widget cache: from the click on its
// gallery card to all 20 filled and the charts in view drawn (the rest draw when scrolled to).
async function dashboardPaint() {
  const { page, context } = await open(0, true);
  await page.locator(".rail-entry", { hasText: "Dashboards" }).first().click();
  await page.waitForSelector(".dashboards-screen");
  const times = [];
  for (let i = 0; i < REPEATS; i++) {
    await page.click('.dashboards-screen [role="tab"] >> text=Gallery');
    await page.waitForSelector(".build-gallery .dashboard-card");
    times.push(await page.evaluate(async () => {
      const t0 = performance.now();
      [...document.querySelectorAll(".build-gallery .dashboard-card")].find((c) => c.textContent.includes("Bench 20")).click();
      await new Promise((done) => {
        const filled = () => document.querySelectorAll(".widget-card:not([data-loading])").length >= 20;
        const inView = () => [...document.querySelectorAll(".widget-card")].filter((c) => c.getBoundingClientRect().top < innerHeight).every((c) => c.querySelector(".chart-canvas canvas"));
        const look = () => (filled() && inView() ? done() : requestAnimationFrame(look));
        look();
      });
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }));
  }
  await context.close();
  return median(times);
}
const dashboardMs = await dashboardPaint();
console.log(`RESULT first_paint_dashboard_20_cached_ms ${dashboardMs.toFixed(1)} ms`);
console.log(`RESULT first_paint_dashboard_20_cached_ratio ${(dashboardMs / base).toFixed(2)} x`);

// One scroll step a frame. Timed in the page from the scroll to the grid laid out again (forced
// there, so paint and the compositor's commit stay out of it), the rows then checked to cover the
// view so no drawing was left for later; then timed again up to the next task, after the frame's
// paint and commit.
async function gridFrames(rows) {
  const { page, context } = await open(rows);
  await page.locator(".rail-entry", { hasText: "Ask" }).first().click();
  await page.click('[role="tab"] >> text=Ask');
  await page.fill("#ask-input", "show all rows");
  await page.keyboard.press("Enter");
  await page.waitForSelector(".ask-answer .data-grid-body", { timeout: 60_000 });
  const frames = await page.evaluate(async ({ count, step }) => {
    const body = document.querySelector(".ask-answer .data-grid-body");
    const tick = () => new Promise((r) => {
      const c = new MessageChannel();
      c.port1.onmessage = r;
      c.port2.postMessage(0);
    });
    const laidOut = [];
    const painted = [];
    for (let i = 0; i < count; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      const t0 = performance.now();
      body.scrollTop = (body.scrollTop + step) % Math.max(1, body.scrollHeight - body.clientHeight);
      body.dispatchEvent(new Event("scroll"));
      let top = Infinity;
      let bottom = -Infinity;
      for (const row of body.querySelectorAll(".data-grid-row")) {
        const r = row.getBoundingClientRect();
        top = Math.min(top, r.top);
        bottom = Math.max(bottom, r.bottom);
      }
      const t1 = performance.now();
      const view = body.getBoundingClientRect();
      if (top > view.top || bottom < view.top + body.clientHeight) throw new Error(`rows ${top}-${bottom} do not cover the view at ${body.scrollTop}`);
      await tick();
      laidOut.push(t1 - t0);
      painted.push(performance.now() - t0);
    }
    return { laidOut, painted };
  }, { count: FRAMES, step: 840 });
  await context.close();
  return { laidOut: p95(frames.laidOut.slice(10)), painted: p95(frames.painted.slice(10)) };
}
const small = await gridFrames(1_000);
const large = await gridFrames(100_000);
console.log(`RESULT grid_1k_frame_ms ${small.laidOut.toFixed(2)} ms`);
console.log(`RESULT grid_100k_frame_ms ${large.laidOut.toFixed(2)} ms`);
console.log(`RESULT grid_100k_frame_ratio ${(large.laidOut / Math.max(small.laidOut, 0.01)).toFixed(2)} x`);
console.log(`RESULT grid_100k_painted_ms ${large.painted.toFixed(2)} ms`);

const canvas10 = await canvasPaint(browser, origin, fakeShell, 10, 9);
const canvas200 = await canvasPaint(browser, origin, fakeShell, 200, 500);
console.log(`RESULT pipeline_canvas_10_ms ${canvas10.toFixed(1)} ms`);
console.log(`RESULT pipeline_canvas_200_ms ${canvas200.toFixed(1)} ms`);
console.log(`RESULT pipeline_canvas_200_ratio ${(canvas200 / Math.max(canvas10, 0.01)).toFixed(2)} x`);

await browser.close();
server.close();
