// Screenshots of the built page in Debian's chromium (no downloaded browser), outside the
// desktop shell: the frame, the palette, Help and Home, in light and dark. Run `npm run build`
// first; `npm run e2e` does both. Skips when /usr/bin/chromium is absent.
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { chromium } from "playwright-core";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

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
  // axe-core for the audits, served from the same origin as the page (its CSP allows only that).
  if (req.url === "/__axe.js") {
    res.writeHead(200, { "Content-Type": "text/javascript" });
    return res.end(readFileSync(axePath));
  }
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
    list_connection_profiles: [
      { profile_id: "p1", label: "Sales warehouse", provider: "postgres", profile_key: "k1", has_secret: 1, public_config_json: '{"host":"db.internal","port":5432,"database":"sales"}', last_used_at: new Date(now - 3_600_000).toISOString() },
      { profile_id: "p2", label: "Finance lake", provider: "lakehouse_aws", profile_key: "k2", has_secret: 0, public_config_json: '{"bucketUri":"s3://finance/raw"}', last_used_at: new Date(now - 3 * 86_400_000).toISOString() },
    ],
    connection_dependencies: { dependent_datasets: [{ datasetId: "orders", name: "orders", layer: "bronze" }], dataset_count: 1 },
    list_connectors: [
      { id: "postgres", label: "PostgreSQL / Amazon Aurora", category: "Warehouse", description: "Standard SQL over Postgres-compatible databases.", tags: [] },
      { id: "bigquery", label: "Google BigQuery", category: "Warehouse", description: "Serverless analytics warehouse on GCP.", tags: [] },
      { id: "lakehouse_aws", label: "AWS S3 Object Storage", category: "Files", description: "Parquet, CSV, JSON over S3.", tags: [] },
      { id: "local", label: "Local Files", category: "Files", description: "Folder", tags: [] },
    ],
    detect_cloud_credentials: { detected: false, publicConfig: {} },
    probe_connector_capabilities: { engine_kind: "postgres", capabilities: { supports_schema_introspection: true, supports_sql_generation: true, supports_ml_experimental: false } },
    get_schema_graph: {
      nodes: [
        { node: { kind: "table", id: "orders" }, label: "orders", attributes: { column_count: 3, columns: [{ name: "id" }, { name: "customer_id" }, { name: "amount" }] } },
        { node: { kind: "table", id: "customers" }, label: "customers", attributes: { column_count: 2, columns: [{ name: "id" }, { name: "name" }] } },
        { node: { kind: "table", id: "order_items" }, label: "order_items", attributes: { column_count: 2, columns: [{ name: "order_id" }, { name: "sku" }] } },
      ],
      edges: [
        { kind: "soft_fk", from: { kind: "table", id: "orders" }, to: { kind: "table", id: "customers" }, weight: 0.75, payload: { from_column: "customer_id", to_column: "id", reason: "name" } },
        { kind: "soft_fk", from: { kind: "table", id: "order_items" }, to: { kind: "table", id: "orders" }, weight: 0.75, payload: { from_column: "order_id", to_column: "id", reason: "name" } },
      ],
      summary: "3 tables · 7 columns · 2 inferred FKs · engine postgres",
    },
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
    // Ask, Profile, Settings and Sources.
    get_schema_info: { engine_kind: "duckdb", tables: [{ name: "flows", columns: [{ name: "date" }, { name: "source" }, { name: "target" }, { name: "value" }] }] },
    plan_analysis_execution: { lane: "sql_bi", should_decompose: false },
    generate_sql_stream: "Flows by day.\n```sql\nSELECT * FROM flows\n```\n[CHART_TYPE: line]",
    validate_sql_plan: { valid: true },
    submit_query_execution_job: { job_id: "j1" },
    get_query_execution_result: { status: "completed", result: { columns: ["date", "source", "target", "value", "open", "high", "low", "close", "id", "parent_id", "name", "amount"], rows: [["2024-01-01", "a", "b", 5, 1, 3, 0, 2, "1", null, "root", 4], ["2024-01-02", "b", "c", 3, 2, 4, 1, 3, "2", "1", "child", 6], ["2024-01-03", "a", "c", 2, 3, 5, 2, 4, "3", "1", "leaf", 9]], row_count: 3 } },
    get_llm_config: { provider: "openai", model: "gpt-4o", api_key: "********", base_url: "" },
    fetch_available_models: ["gpt-4o"],
    list_workspace_preferences: [{ name: "nl_pipeline_pinned_tables", payload: '{"tables":["flows"]}' }, { name: "schema_reveal_dismissed", payload: '{"dismissed":true}' }],
    profile_data_source: JSON.stringify({ tables: [{ name: "flows", row_count_estimate: 1200, columns: [{ name: "value", data_type: "DOUBLE", nullable: false, null_rate: 0, distinct_estimate: 40, numeric_summary: { min: 1, max: 9, mean: 4 } }, { name: "source", data_type: "VARCHAR", nullable: true, null_rate: 0.1, distinct_estimate: 3, top_values: [{ value: "a", count_estimate: 2 }, { value: "", count_estimate: 1 }] }] }] }),
    load_connection_credentials: { stored: true, fields: ["password"] },
    get_llm_budget_status: { today_estimated_cost_usd: 0.0421, daily_budget_usd: 10, session_calls: 7, per_session_max_calls: 100, hard_limit_reached: false },
    get_token_usage_stats: { period: "week", total_calls: 42, successful_calls: 40, failed_calls: 2, prompt_tokens: 51000, completion_tokens: 9000, estimated_cost_usd: 0.42, avg_latency_ms: 900, by_model: [{ provider: "openai", model: "gpt-4o", calls: 42, prompt_tokens: 51000, completion_tokens: 9000, estimated_cost_usd: 0.42, avg_latency_ms: 900 }] },
    mcp_server_status: { running: true, port: 53180, url: "http://127.0.0.1:53180/mcp", claude_desktop_config_snippet: '{\n  "mcpServers": {\n    "varnoth": { "url": "http://127.0.0.1:53180/mcp" }\n  }\n}' },
  };
  // The schema reveal opens for the connection activated at start unless dismissed.
  if (location.hash === "#reveal") answers.list_workspace_preferences = [];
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
  await home.page.waitForSelector(".sql-text");
  await shot(home.page, `ask-sql-${mode}`);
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

  const onboard = await session(mode, { onboarding: true });
  await onboard.page.waitForSelector(".onboarding");
  await shot(onboard.page, `onboarding-${mode}`);
  await onboard.page.click(".onboarding >> text=Get started");
  await shot(onboard.page, `onboarding-profile-${mode}`);
  await onboard.context.close();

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
