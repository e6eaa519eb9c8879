// Screenshots of the built page in Debian's chromium (no downloaded browser), outside the
// desktop shell: the frame, the palette, Help and Home, in light and dark. Run `npm run build`
// first; `npm run e2e` does both. Skips when /usr/bin/chromium is absent.
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
const here = fileURLToPath(new URL(".", import.meta.url));
const dist = join(here, "..", "dist");
const out = process.env.SCREENS_DIR || join(here, "out");

if (!existsSync(CHROMIUM)) {
  console.log(`SKIP: ${CHROMIUM} not found`);
  process.exit(0);
}
if (!existsSync(join(dist, "index.html"))) {
  console.error("dist/index.html is missing: run `npm run build` first");
  process.exit(1);
}
mkdirSync(out, { recursive: true });

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2", ".png": "image/png" };
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
  let file = join(dist, path);
  if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, "index.html");
  res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;

// A stand-in for the shell with a small workspace, so that Home shows counts and cards.
const fakeShell = () => {
  const now = Date.now();
  const answers = {
    list_connection_profiles: [{ profile_id: "p1", label: "Sales warehouse", provider: "postgres", profile_key: "k1", last_used_at: now - 3_600_000 }, { profile_id: "p2", label: "Finance lake", provider: "s3", last_used_at: now - 3 * 86_400_000 }],
    list_catalog_datasets: [{ datasetId: "orders", name: "orders", updatedAt: now - 7_200_000 }, { datasetId: "customers", name: "customers" }],
    list_pipeline_specs: [{ id: "daily_orders" }],
    list_recent_pipeline_runs: [{ id: "r1", pipeline_id: "daily_orders", status: "failed", created_at: now - 600_000 }, { id: "r2", pipeline_id: "daily_orders", status: "succeeded", created_at: now - 90_000_000 }],
    list_dashboard_collections: [{ id: "d1", name: "Revenue overview", updated_at: now - 86_400_000 * 9 }],
    list_saved_questions: [{ id: "q1", title: "Top customers by revenue", updated_at: now - 1_800_000 }],
    list_dq_rules: [{ id: "dq1" }, { id: "dq2" }, { id: "dq3" }],
    get_user_identity: { display_name: "Ada Lovelace" },
    get_analytical_session: { epoch: 1, activeProfileKey: "k1", activeLabel: "Sales warehouse", tableNames: ["orders", "customers", "order_items"] },
    identity_list_providers: [{ id: "google", display_name: "Google", configured: false }],
    identity_current_session: null,
    list_workspaces: [{ workspace_id: "ws_default", name: "Default", is_default: 1 }, { workspace_id: "ws_fin", name: "Finance analytics", environment_label: "prod", color_hex: "#10B981" }],
    get_active_workspace_id: "ws_fin",
    get_knowledge: [{ id: 1, term: "Active Users", definition: "users who logged in within 30 days (login_date >= current_date - 30)" }],
    list_style_profiles: [{ id: 1, name: "Board pack", payload: "{}", is_active: 1 }],
    get_workspace_llm_settings: { accuracy_mode: "balanced", offline: 0 },
  };
  // A configured sign-in provider without a session shows the sign-in screen.
  if (location.hash === "#signin") {
    answers.identity_list_providers = [{ id: "google", display_name: "Google", configured: true }, { id: "microsoft", display_name: "Microsoft", configured: true }, { id: "github", display_name: "GitHub", configured: false }];
  }
  window.__bridge = {
    invoke: async (name) => {
      if (name in answers) return answers[name];
      throw `Command ${name} not found`;
    },
    on: () => () => {},
  };
};

const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
const problems = [];
let shots = 0;

async function session(mode, { welcome = false, withData = false, hash = "", ready = ".frame" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, colorScheme: mode });
  const page = await context.newPage();
  page.on("pageerror", (e) => problems.push(`${mode}: page error ${e.message}`));
  page.on("console", (m) => m.type() === "error" && problems.push(`${mode}: console ${m.text()}`));
  page.on("request", (r) => !r.url().startsWith(origin) && !r.url().startsWith("data:") && problems.push(`request left the app: ${r.url()}`));
  await page.addInitScript(({ mode, welcome }) => {
    localStorage.setItem("zolan_appearance_v1", JSON.stringify({ mode, themePresetKey: "zolan2026", accentOverride: null, chartPaletteDefault: null }));
    if (!welcome) localStorage.setItem("zolan_first_run", "false");
  }, { mode, welcome });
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
  await shot(page, `placeholder-ask-${mode}`);
  await context.close();

  const home = await session(mode, { withData: true });
  await home.page.waitForSelector(".card.resume");
  await shot(home.page, `home-${mode}`);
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
  await home.page.waitForSelector(".sql-text");
  await shot(home.page, `ask-sql-${mode}`);
  await home.context.close();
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
console.log(`${shots} screenshots in ${out}`);
process.exit(problems.length ? 1 : 0);
