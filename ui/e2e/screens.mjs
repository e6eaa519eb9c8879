// Screenshots of the built page in Debian's chromium (no downloaded browser), outside the
// desktop shell: the frame, the palette, Help and Home, in light and dark. Run `npm run build`
// first; `npm run e2e` does both. Skips when /usr/bin/chromium is absent.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { fakeShell, requireBuiltPage, serveDist } from "./harness.mjs";
import { shootPipelines } from "./pipelineScreens.mjs";

const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
const here = fileURLToPath(new URL(".", import.meta.url));
const dist = join(here, "..", "dist");
const out = process.env.SCREENS_DIR || join(here, "out");

requireBuiltPage(CHROMIUM, dist);
mkdirSync(out, { recursive: true });
const { server, origin } = await serveDist(dist);


// A stand-in for the shell with a small workspace, so that Home shows counts and cards.

const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
const problems = [];
let shots = 0;

async function session(mode, { welcome = false, onboarding = false, withData = false, hash = "", ready = ".frame" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, colorScheme: mode });
  const page = await context.newPage();
  page.on("pageerror", (e) => problems.push(`${mode}: page error ${e.message}`));
  page.on("console", (m) => m.type() === "error" && problems.push(`${mode}: console ${m.text()}`));
  page.on("request", (r) => !r.url().startsWith(origin) && !r.url().startsWith("data:") && problems.push(`request left the app: ${r.url()}`));
  await page.addInitScript(({ mode, welcome, onboarding }) => {
    localStorage.setItem("zolan_appearance_v1", JSON.stringify({ mode, themePresetKey: "zolan2026", accentOverride: null, chartPaletteDefault: null }));
    if (!welcome) localStorage.setItem("zolan_first_run", "false");
    if (!onboarding) localStorage.setItem("zolan_onboarding_dismissed_v1", "1");
  }, { mode, welcome, onboarding });
  if (withData) await page.addInitScript(fakeShell);
  await page.goto(origin + "/" + hash);
  await page.waitForSelector(ready);
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  return { page, context };
}

async function shot(page, name) {
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(out, `${name}.png`) });
  shots++;
  await audit(page, name);
}

// axe-core over the page as shown: no control without a name, no text below the contrast ratio.
const AXE_RULES = ["label", "button-name", "select-name", "input-button-name", "aria-input-field-name", "aria-toggle-field-name", "color-contrast"];
let audits = 0;
async function audit(page, name) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ url: `${origin}/__axe.js` });
  const violations = await page.evaluate(async (rules) => {
    const result = await window.axe.run(document, { runOnly: { type: "rule", values: rules }, resultTypes: ["violations"] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.slice(0, 4).map((n) => `${n.target.join(" ")}${n.any?.[0]?.data?.contrastRatio ? ` (${n.any[0].data.fgColor} on ${n.any[0].data.bgColor}, ${n.any[0].data.contrastRatio})` : ""}`).join(", ")}`);
  }, AXE_RULES);
  audits++;
  for (const v of violations) problems.push(`${name}: axe ${v}`);
}

// Tab from the top of the page reaches each of the named controls.
async function tabReaches(page, name, wanted, presses = 80) {
  await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
  const seen = new Set();
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press("Tab");
    const label = await page.evaluate(() => {
      const el = document.activeElement;
      return el ? [el.getAttribute("aria-label"), el.textContent, el.getAttribute("placeholder"), el.id, el.labels?.[0]?.textContent].filter(Boolean).join(" | ") : "";
    });
    seen.add(label);
  }
  for (const w of wanted) if (![...seen].some((l) => l.includes(w))) problems.push(`${name}: Tab never reaches "${w}"`);
}

// A one-widget layout exported as the PDF report: five pages, the cover title and the footers.
async function checkPdf(page) {
  await page.locator(".curated .dashboard-card", { hasText: "snap_1a7b3c9d2e11" }).locator("text=Load snapshot layout").click();
  await page.waitForSelector(".widget-card .chart-canvas canvas");
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60_000 }), page.click(".dashboard-bar >> text=Export PDF")]);
  const file = join(out, download.suggestedFilename());
  await download.saveAs(file);
  if (download.suggestedFilename() !== "Varnoth_Premium_Report.pdf") problems.push(`pdf: saved as ${download.suggestedFilename()}`);
  if (!existsSync("/usr/bin/pdfinfo")) return console.log("SKIP pdf page check: pdfinfo not found");
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))?.[1]);
  if (pages !== 5) problems.push(`pdf: ${pages} pages, not 5`);
  const text = execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
  for (const want of ["Flows", "Executive Dashboard Report", "Table of Contents", "KPI Summary", "Executive Insight", "Appendix", "Varnoth Report • Generated", "Page 5 of 5"]) {
    if (!text.includes(want)) problems.push(`pdf: "${want}" not found`);
  }
  const lines = await page.$$eval(".run-lines li", (els) => els.map((e) => e.textContent));
  if (!lines.includes("✅ Premium dashboard PDF exported successfully.")) problems.push(`pdf: export lines ${JSON.stringify(lines)}`);
}

for (const mode of ["light", "dark"]) {
  const { page, context } = await session(mode);
  await shot(page, `frame-${mode}`);
  await page.keyboard.press("Control+k");
  await page.waitForSelector(".palette");
  await shot(page, `palette-${mode}`);
  await page.keyboard.type("snap");
  await shot(page, `palette-search-${mode}`);
  await page.keyboard.press("Escape");
  await page.keyboard.press("F1");
  await page.waitForSelector(".drawer.help");
  await shot(page, `help-${mode}`);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+3");
  await page.waitForSelector('[data-phase="query"]');
  await shot(page, `empty-ask-${mode}`);
  await context.close();

  const home = await session(mode, { withData: true });
  await home.page.waitForSelector(".card.resume");
  await shot(home.page, `home-${mode}`);
  await tabReaches(home.page, `home-${mode}`, ["Search or ask", "Sales warehouse", "Settings", "Home", "Sources", "Ask", "Settings"]);
  await home.page.keyboard.press("Control+i");
  await home.page.waitForSelector(".drawer.inspector");
  await shot(home.page, `inspector-${mode}`);
  await home.page.keyboard.press("Control+i");
  await home.page.keyboard.press("?");
  await shot(home.page, `shortcuts-${mode}`);
  await home.page.keyboard.press("Escape");
  await home.page.keyboard.press("Control+j");
  await home.page.waitForSelector(".ai-overlay");
  await home.page.keyboard.type("Which customers churned last quarter?");
  await home.page.keyboard.press("Enter");
  await shot(home.page, `ai-overlay-${mode}`);
  await home.page.keyboard.press("Control+j");
  await home.page.click("text=Data dictionary");
  await home.page.waitForSelector(".dictionary-list");
  await shot(home.page, `dictionary-${mode}`);
  await home.page.click(".dictionary >> text=Close");
  await home.page.click(".theme-chip");
  await home.page.waitForSelector(".appearance-menu");
  await shot(home.page, `appearance-${mode}`);
  await home.page.click(".theme-chip");
  await home.page.click(".ws-button");
  await shot(home.page, `workspaces-${mode}`);
  await home.page.click(".ws-button");
  await home.page.click(".data-setup >> text=customers");
  await home.page.waitForSelector(".sql-lab .cm-editor");
  await home.page.click(".sql-lab button.primary");
  await home.page.waitForSelector('.sql-lab [aria-label="Query results"]');
  await shot(home.page, `sql-lab-${mode}`);
  await tabReaches(home.page, `sql-lab-${mode}`, ["SQL editor", "Run", "flows"], 120);
  await home.page.click('[role="tab"] >> text=BYOC');
  await home.page.waitForSelector(".notebook .cm-editor");
  await home.page.click(".notebook >> text=Add NL cell");
  await home.page.fill('.notebook [aria-label="Question"]', "Which regions have the most customers?");
  await home.page.click(".notebook >> text=Add Python cell");
  await home.page.waitForSelector('.notebook-cell[data-kind="python"] .cm-editor');
  await shot(home.page, `notebook-${mode}`);
  await home.page.click(".compute-picker >> text=AWS Glue");
  await home.page.waitForSelector(".compute-dialog");
  await shot(home.page, `notebook-compute-dialog-${mode}`);
  await home.page.click(".compute-dialog >> text=Cancel");
  await home.page.locator(".registration-card").scrollIntoViewIfNeeded();
  await shot(home.page, `notebook-registration-${mode}`);
  await home.context.close();

  // Ask answered, then every chart type of the picker drawn in turn.
  const ask = await session(mode, { withData: true });
  await ask.page.keyboard.press("Control+3");
  await ask.page.click('[role="tab"] >> text=Ask');
  await ask.page.fill("#ask-input", "show flows by day");
  await ask.page.keyboard.press("Enter");
  await ask.page.waitForSelector(".ask-answer .chart-canvas canvas");
  await shot(ask.page, `ask-answered-${mode}`);
  await tabReaches(ask.page, `ask-${mode}`, ["Ask", "chart-type"], 120);
  const ids = await ask.page.$$eval("#chart-type option", (options) => options.map((o) => o.value));
  if (ids.length !== 34) problems.push(`${mode}: the chart picker offers ${ids.length} types for the wide fixture, not 34`);
  for (const id of ids) {
    await ask.page.selectOption("#chart-type", id);
    await ask.page.waitForTimeout(60);
  }
  await ask.context.close();

  const screens = await session(mode, { withData: true });
  for (const [label, ready, name] of [["Settings", ".settings-panel", "settings"], ["Sources", ".connector-gallery", "sources"]]) {
    await screens.page.locator(".rail-entry", { hasText: label }).first().click();
    await screens.page.waitForSelector(ready);
    await shot(screens.page, `${name}-${mode}`);
  }
  await tabReaches(screens.page, `sources-${mode}`, ["Connection Manager", "Add connection", "PostgreSQL", "Folder or file path", "Mount"], 120);
  await screens.page.click(".connector >> text=PostgreSQL");
  await screens.page.waitForSelector(".connect-dialog");
  await shot(screens.page, `sources-dialog-${mode}`);
  await screens.page.click(".connect-dialog >> text=Cancel");
  await screens.page.click(".screen-head >> text=Add connection");
  await screens.page.waitForSelector(".wizard");
  await screens.page.click(".wizard .connector >> text=Google BigQuery");
  await shot(screens.page, `sources-wizard-${mode}`);
  await screens.page.click(".wizard >> text=Cancel");
  await screens.page.click(".conn-chip");
  await screens.page.waitForSelector(".connection-manager .manager-list");
  await shot(screens.page, `sources-manager-${mode}`);
  await screens.page.click(".connection-manager >> text=Remove connection");
  await screens.page.waitForSelector(".confirm");
  await shot(screens.page, `sources-manager-remove-${mode}`);
  await screens.context.close();

  const catalog = await session(mode, { withData: true });
  await catalog.page.locator(".rail-entry", { hasText: "Catalog" }).first().click();
  await catalog.page.waitForSelector(".data-plane");
  await catalog.page.click('[aria-label="Catalog datasets"] button');
  await catalog.page.waitForSelector('[aria-label="Dataset detail"]');
  await shot(catalog.page, `catalog-datasets-${mode}`);
  await tabReaches(catalog.page, `catalog-${mode}`, ["Datasets", "Lineage", "Refresh", "Register a dataset"], 120);
  for (const [label, ready] of [["Lineage", '[aria-label="Catalog graph"] .react-flow__node'], ["Snapshots", '[aria-label="From snapshot id"]'], ["Mappings", '[aria-label="Recent proposals"]'], ["Quality", '[aria-label="Recent proposals"]'], ["Glue", ".catalog-section"], ["Semantic", "fieldset"]]) {
    await catalog.page.click(`.catalog-nav >> text=${label}`);
    await catalog.page.waitForSelector(ready);
    await shot(catalog.page, `catalog-${label.toLowerCase()}-${mode}`);
  }
  await catalog.context.close();

  const quality = await session(mode, { withData: true });
  await quality.page.locator(".rail-entry", { hasText: "Quality" }).first().click();
  await quality.page.waitForSelector(".rule-card");
  await shot(quality.page, `quality-rules-${mode}`);
  await tabReaches(quality.page, `quality-${mode}`, ["Rules", "Contracts", "Refresh", "Gate reports", "Draft a rule"], 120);
  await quality.page.click(".rule-card button.link");
  await quality.page.waitForSelector(".rule-editor");
  await shot(quality.page, `quality-rule-editor-${mode}`);
  await quality.page.click(".rule-editor >> text=Cancel");
  await quality.page.click(".rules-board >> text=Gate reports");
  await quality.page.waitForSelector(".gate-reports .report");
  await shot(quality.page, `quality-gate-reports-${mode}`);
  await quality.page.click(".gate-reports >> text=Back to rules");
  await quality.page.click(".rules-board >> text=Suggestions");
  await quality.page.waitForSelector(".suggestions-dialog");
  await shot(quality.page, `quality-suggestions-${mode}`);
  await quality.page.click(".suggestions-dialog >> text=Close");
  await quality.page.click('[role="tab"] >> text=Contracts');
  await quality.page.waitForSelector('[aria-label="Contract list"] button');
  await quality.page.click('[aria-label="Contract list"] button');
  await shot(quality.page, `quality-contracts-${mode}`);
  await quality.context.close();

  const govern = await session(mode, { withData: true });
  await govern.page.keyboard.press("Control+k");
  await govern.page.keyboard.type("Govern");
  await govern.page.keyboard.press("Enter");
  await govern.page.waitForSelector(".govern-cards");
  await shot(govern.page, `govern-${mode}`);
  await govern.page.click(".govern-card >> text=Private data");
  await govern.page.click('[aria-label="PII detection"] button.primary');
  await govern.page.waitForSelector('[aria-label="PII detection"] >> text=Preview');
  await shot(govern.page, `govern-pii-${mode}`);
  await govern.page.click(".govern-card >> text=Team sharing");
  await govern.page.waitForSelector(".conflict");
  await shot(govern.page, `govern-sync-${mode}`);
  await govern.context.close();

  const settings = await session(mode, { withData: true });
  await settings.page.click(".titlebar >> text=Settings");
  for (const tab of ["AI", "Identity", "MCP Server", "Lakehouse"]) {
    await settings.page.click(`.settings-dialog [role="tab"] >> text=${tab}`);
    await settings.page.waitForTimeout(150);
    await shot(settings.page, `settings-dialog-${tab.toLowerCase().replace(" ", "-")}-${mode}`);
  }
  await settings.context.close();

  const profile = await session(mode, { withData: true });
  await profile.page.keyboard.press("Control+k");
  await profile.page.keyboard.type("Profile");
  await profile.page.keyboard.press("Enter");
  await profile.page.waitForSelector(".profile-tiles");
  await profile.page.click(".column-card");
  await shot(profile.page, `profile-${mode}`);
  await profile.page.click(".nulls-only input");
  await shot(profile.page, `profile-nulls-only-${mode}`);
  await profile.context.close();

  // Dashboards: the Build gallery, a loaded dashboard, the widget editor, the snapshot diff and
  // the curated lists; in light mode also the PDF of a one-widget layout.
  const dash = await session(mode, { withData: true });
  await dash.page.locator(".rail-entry", { hasText: "Dashboards" }).first().click();
  await dash.page.waitForSelector(".dashboards-screen");
  await dash.page.click('.dashboards-screen [role="tab"] >> text=Gallery');
  await dash.page.waitForSelector(".build-gallery .dashboard-card");
  await shot(dash.page, `build-gallery-${mode}`);
  await dash.page.click(".build-gallery .dashboard-card >> text=Flow overview");
  await dash.page.waitForSelector(".widget-card .chart-canvas canvas");
  await dash.page.waitForTimeout(500);
  await shot(dash.page, `dashboard-${mode}`);
  await dash.page.locator(".widget-card").first().locator("text=Edit Widget").click();
  await dash.page.waitForSelector(".widget-editor");
  await shot(dash.page, `dashboard-widget-editor-${mode}`);
  await dash.page.click(".widget-editor >> text=Cancel");
  await dash.page.click(".dashboard-bar >> text=Snapshot diff");
  await dash.page.waitForSelector(".snapshot-diff select");
  await dash.page.click('.snapshot-diff button:text-is("Diff")');
  await dash.page.waitForSelector(".diff-view");
  await shot(dash.page, `dashboard-snapshot-diff-${mode}`);
  await dash.page.click(".snapshot-diff >> text=Close");
  await dash.page.locator(".curated").scrollIntoViewIfNeeded();
  await shot(dash.page, `dashboard-curated-${mode}`);
  await dash.page.click('.curated [role="tab"] >> text=Layout snapshots');
  await shot(dash.page, `dashboard-snapshots-${mode}`);
  if (mode === "light") await checkPdf(dash.page);
  await dash.context.close();

  // Decisions: the queue with its diff, the generators, the policies; the Agent phase's tabs.
  const dec = await session(mode, { withData: true });
  await dec.page.locator(".rail-entry", { hasText: "Decisions" }).first().click();
  await dec.page.waitForSelector(".proposal-detail pre");
  await shot(dec.page, `decisions-queue-${mode}`);
  await dec.page.locator(".generators").scrollIntoViewIfNeeded();
  await shot(dec.page, `decisions-generators-${mode}`);
  await dec.page.click('.decisions-screen [role="tab"] >> text=Policies');
  await dec.page.waitForSelector(".policy-list");
  await shot(dec.page, `decisions-policies-${mode}`);
  await dec.page.keyboard.press("Control+3");
  await dec.page.click('[role="tab"] >> text=Ask');
  await dec.page.fill("#ask-input", "use agent to profile orders");
  await dec.page.keyboard.press("Enter");
  await dec.page.waitForSelector(".agent-screen .operator");
  await dec.page.click(".operator >> text=DQ incident");
  await shot(dec.page, `agent-operator-${mode}`);
  await dec.page.click('.agent-screen [role="tab"] >> text=Documents');
  await dec.page.waitForSelector(".artifact-list");
  await shot(dec.page, `agent-documents-${mode}`);
  await dec.context.close();

  // Monitor: each section.
  const mon = await session(mode, { withData: true });
  await mon.page.locator(".rail-entry", { hasText: "Monitor" }).first().click();
  await mon.page.waitForSelector(".dataops .bars");
  await shot(mon.page, `monitor-status-${mode}`);
  await mon.page.locator(".dataops-grid .wide").last().scrollIntoViewIfNeeded();
  await mon.page.click(".dataops >> text=Add rule");
  await shot(mon.page, `monitor-dataops-${mode}`);
  for (const [label, ready, name] of [["Runs", ".runs-table", "runs"], ["Setup", ".monitor-table", "setup"]]) {
    await mon.page.click(`.monitor-sections >> text=${label}`);
    await mon.page.waitForSelector(ready);
    await shot(mon.page, `monitor-${name}-${mode}`);
  }
  await mon.page.click(".monitors >> text=Add monitor");
  await mon.page.click(".monitors >> text=View 1 alert");
  await shot(mon.page, `monitor-new-${mode}`);
  await mon.context.close();

  const onboard = await session(mode, { onboarding: true });
  await onboard.page.waitForSelector(".onboarding");
  await shot(onboard.page, `onboarding-${mode}`);
  await onboard.page.click(".onboarding >> text=Get started");
  await shot(onboard.page, `onboarding-profile-${mode}`);
  await onboard.context.close();

  await shootPipelines({ session, shot, tabReaches, problems, mode });

  const reveal = await session(mode, { withData: true, hash: "#reveal" });
  await reveal.page.waitForSelector(".schema-reveal .react-flow__node");
  await shot(reveal.page, `sources-schema-reveal-${mode}`);
  await reveal.context.close();
}
const gate = await session("dark", { withData: true, hash: "#signin", ready: ".signin-screen" });
await shot(gate.page, "signin");
await gate.context.close();
const first = await session("light", { welcome: true });
await first.page.waitForSelector(".welcome");
await shot(first.page, "welcome-light");
await first.context.close();

await browser.close();
server.close();
for (const p of problems) console.error(`FAIL ${p}`);
console.log(`${shots} screenshots in ${out}, ${audits} axe audits`);
process.exit(problems.length ? 1 : 0);
