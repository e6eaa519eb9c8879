// What the screenshots and the screen benchmark share: the built page served on a loopback port,
// and a stand-in for the shell with a small workspace.
import { existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { extname, join, normalize } from "node:path";

export const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// Skips the run without Debian's chromium; stops it without a built page.
export function requireBuiltPage(chromiumPath, dist) {
  if (!existsSync(chromiumPath)) {
    console.log(`SKIP: ${chromiumPath} not found`);
    process.exit(0);
  }
  if (!existsSync(join(dist, "index.html"))) {
    console.error("dist/index.html is missing: run `npm run build` first");
    process.exit(1);
  }
}

// Serves `dist` (unknown paths fall back to index.html) and axe-core at /__axe.js.
export async function serveDist(dist) {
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
  return { server, origin };
}

// Runs in the page before its scripts (passed to addInitScript, so it must be self-contained).
// `window.__benchRows` set beforehand makes every query answer that many generated rows.
export const fakeShell = () => {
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
    list_dq_rules: [
      { id: "dq1", rule_id: "orders_total_not_null", name: "Orders must have non-null totals", severity: "block", rule_json: '{"scope":"daily_orders","expectations":[{"id":"e1","kind":"not_null","column":"total"},{"id":"e2","kind":"between","column":"total","min":0,"max":1000000}],"severity_default":"block"}', updated_at: "2026-01-05T10:00:00Z" },
      { id: "dq2", rule_id: "customers_email_unique", name: "Customer emails are unique", severity: "warn", rule_json: '{"scope":"global","expectations":[{"id":"e1","kind":"unique","column":"email"}],"severity_default":"warn"}', updated_at: "2026-01-04T10:00:00Z" },
      { id: "dq3", rule_id: "flows_fresh", name: "Flows are fresh", severity: "info", rule_json: '{"scope":"global","expectations":[],"severity_default":"info"}', updated_at: "2026-01-03T10:00:00Z" },
    ],
    list_dq_run_reports: [{ rule_id: "orders_total_not_null", passed: 0, created_at: "2026-01-05T09:00:00Z", details_json: '{"message":"3 rows with NULL total"}' }, { rule_id: "customers_email_unique", passed: 1, created_at: "2026-01-05T09:00:00Z", details_json: '{"summary":"0 duplicates"}' }],
    get_embedding_status: { available: true, model_id: "local", cached_vectors: 12 },
    semantic_contract_list: [{ id: "c1", name: "Orders contract", version: 2, status: "active", dataset_id: "orders", odcs_json: '{"apiVersion":"v3.0.0","kind":"DataContract","id":"orders"}' }],
    semantic_contract_get_binding_for_rule: { contract_id: "c1", rule_id: "orders_total_not_null" },
    dq_list_rule_suggestions: [{ id: 1, rule_id: "orders_id_unique", table_name: "orders", column_name: "id", kind: "unique", severity: "warn" }],
    list_pii_tags: [{ table_name: "customers", column_name: "email", pii_class: "email" }],
    scan_pii: { profile_key: "k1", total_columns_scanned: 6, tagged_columns: [{ table_name: "customers", column_name: "email", pii_class: "email" }, { table_name: "customers", column_name: "name", pii_class: "person_name" }] },
    get_sync_remote_origin: { remote_url: "https://git.example.com/team/workspace.git", branch: "main" },
    get_sync_status_summary: { pending_local_changes: 2, open_conflicts: 1 },
    list_sync_conflicts: [{ conflict_id: "cf1", entity_type: "dq_rule", entity_id: "orders_total_not_null", local_payload_json: '{"severity":"block"}', remote_payload_json: '{"severity":"warn"}', resolution: null }],
    list_sync_audit_log: [{ action: "push", actor: "local_user", created_at: "2026-01-05T08:00:00Z" }],
    get_user_identity: { display_name: "Ada Lovelace" },
    get_analytical_session: { epoch: 1, engineKind: "postgresql", activeProfileKey: "k1", activeLabel: "Sales warehouse", tableNames: ["orders", "customers", "order_items"] },
    // The frame reconnects the first saved profile with a stored secret at start.
    activate_profile: { profileKey: "k1", label: "Sales warehouse", engineKind: "postgresql", tables: ["orders", "customers", "order_items"] },
    identity_list_providers: [{ id: "google", display_name: "Google", configured: false }],
    identity_current_session: null,
    list_workspaces: [{ workspace_id: "ws_default", name: "Default", is_default: 1 }, { workspace_id: "ws_fin", name: "Finance analytics", environment_label: "prod", color_hex: "#10B981" }],
    get_active_workspace_id: "ws_fin",
    get_knowledge: [{ id: 1, term: "Active Users", definition: "users who logged in within 30 days (login_date >= current_date - 30)" }],
    list_style_profiles: [{ id: 1, name: "Board pack", payload: "{}", is_active: 1 }],
    get_workspace_llm_settings: { accuracy_mode: "balanced", offline: 0 },
    // Ask, Profile, Settings and Sources.
    get_schema_info: { engine_kind: "duckdb", tables: [{ name: "flows", columns: [{ name: "date", data_type: "DATE", nullable: false }, { name: "source", data_type: "VARCHAR", nullable: true }, { name: "target", data_type: "VARCHAR", nullable: true }, { name: "value", data_type: "DOUBLE", nullable: true }] }, { name: "customers", columns: [{ name: "id", data_type: "BIGINT", nullable: false }, { name: "name", data_type: "VARCHAR", nullable: true }] }] },
    // Catalog.
    get_lakehouse_overview: { connections: [{ profile_id: "p1", label: "Sales warehouse" }], layers: [{ layer: "bronze", count: 2, sample: [{ dataset_id: "orders", sink_uri: "s3://lake/bronze/orders" }, { dataset_id: "customers", sink_uri: "s3://lake/bronze/customers" }] }, { layer: "silver", count: 0, sample: [] }], pipelines: [{}], contracts: { total: 1 }, next_action: "register_silver_or_gold_target", next_action_hint: "Register a silver or gold target for a bronze dataset." },
    get_catalog_dataset_detail: { dataset: { datasetId: "orders", name: "orders", layer: "bronze", sinkUri: "s3://lake/bronze/orders", owner: "data-eng" }, assets: [{ asset_id: "asset_orders", sink_uri: "s3://lake/bronze/orders", table_format: "iceberg" }], promotions: [{ promotionId: "promo_orders", datasetId: "orders", fromZone: "raw", toZone: "bronze", note: "initial load", createdAt: "2026-12-01 10:00:00" }], snapshots: [{ snapshotId: "8812", committedAtMs: now - 3_600_000 }] },
    list_column_lineage_events: [{ column_name: "amount", edge_kind: "promotion", transform_kind: "cast", payload_json: "{}" }, { column_name: "customer_id", edge_kind: "derived", transform_kind: null, payload_json: '{"from":"customers.id"}' }],
    upsert_workspace_memory_fact: {},
    list_unified_proposals: [{ proposalId: "p1", title: "Mapping spec: map_orders_to_orders_silver", status: "pending" }],
    glue_catalog_feature_enabled: false,
    get_semantic_model: { schemaSignature: "sig_3f2a" },
    get_semantic_model_for_signature: { schemaSignature: "sig_3f2a" },
    get_catalog_graph: { nodes: [], edges: [{ kind: "promotion", from: { kind: "dataset", id: "orders" }, to: { kind: "dataset", id: "orders_silver" } }], summary: "2 datasets · 1 edge" },
    // SQL Lab and the notebook.
    execute_query: JSON.stringify({ columns: ["id", "name", "region"], rows: [[1, "Ada", "EU"], [2, "Grace", "US"], [3, "Linus", "EU"]], row_count: 3 }),
    list_byoc_notebooks: [{ id: 1, name: "Churn exploration", cells_json: "[]" }],
    list_workspace_memory_facts: [{ scope: "byoc", key: "script_registration_draft", valueText: '{"entrypoint":"jobs/score.py:main","inputSchemaJson":"{\\"customer_id\\":\\"int\\"}","outputSchemaJson":"{\\"score\\":\\"double\\"}","dagNodeId":"score_customers","notes":"owner: data-science"}' }],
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
  // Dashboards, Decisions, Monitor and the Agent phase.
  const config = (name, sqls) => JSON.stringify({ version: 2, meta: { name, description: "" }, ui: { themeMode: "light", palette: "dark", adaptiveMode: "off", layout: {} }, widgets: sqls.map(([title, chartType], i) => ({ id: `w_${i}`, title, chartType, sql: `SELECT date, value FROM flows -- ${title}` })) });
  const snapshotConfig = { s1: config("Flows", [["Flows by day", "line"]]), s2: config("Flows", [["Flows by day", "area"], ["Value by source", "bar"]]) };
  Object.assign(answers, {
    get_dashboards: [
      { id: 1, name: "Flow overview", description: "Daily flow volume and mix", configuration: config("Flow overview", [["Flows by day", "line"], ["Value by source", "bar"], ["Mix", "pie"], ["Rows", "table"]]), created_at: "2026-12-10 09:00:00" },
      { id: 2, name: "Ops snapshot", description: "", configuration: "{}", created_at: "2026-12-15 16:30:00" },
    ],
    list_layout_snapshots: [
      { snapshot_id: "snap_2f9c1e0b7a44", spec_hash: "9f2c1e0b7a44d3c2b1a0", configuration: snapshotConfig.s2, recipe_json: '{"proposalId":4,"revisionIndex":1,"widgetCount":2}', proposal_id: 4, dashboard_id: 1, created_at: "2026-12-16 10:00:00" },
      { snapshot_id: "snap_1a7b3c9d2e11", spec_hash: "1a7b3c9d2e11f0a9b8c7", configuration: snapshotConfig.s1, recipe_json: '{"proposalId":3,"revisionIndex":1,"widgetCount":1}', proposal_id: 3, dashboard_id: 1, created_at: "2026-12-12 08:00:00" },
    ],
    get_layout_snapshot: (args) => ({ s: 1, configuration: args?.snapshotId === "snap_1a7b3c9d2e11" ? snapshotConfig.s1 : snapshotConfig.s2 }),
    get_dashboard_widget_result_cache: null,
    upsert_dashboard_widget_result_cache: null,
    clear_dashboard_widget_result_cache: null,
    record_lineage_event: null,
    list_lineage_events: [],
    enqueue_unified_proposal: { proposalId: 9, status: "pending" },
    save_dashboard: { id: 3 },
    list_unified_proposals: [
      { proposalId: 11, kind: "dashboard_spec", title: "Publish dashboard: Flow overview", status: "pending", riskTier: "medium", criticReasonsJson: "[]", costPreviewJson: "{}" },
      { proposalId: 12, kind: "governance_rule", title: "PII masking: email → hash_sha256", status: "pending", riskTier: "high", criticReasonsJson: "[]", costPreviewJson: '{"rows":2500}' },
      { proposalId: 10, kind: "execute_compute", title: "Pipeline template: daily orders SCD2", status: "approved", riskTier: "high", criticReasonsJson: "[]", costPreviewJson: '{"rows":120000,"bytes":42000000,"usd_proxy":0.27,"seconds_estimate":65}' },
      { proposalId: 8, kind: "sql_patch", title: "Wrangle: Drop a column → legacy_flag", status: "rejected", riskTier: "medium", criticReasonsJson: "[]", costPreviewJson: "{}" },
    ],
    list_unified_proposal_revisions: [{ revisionIndex: 1, beforeJson: '{"version":0,"hint":"cockpit_enqueue"}', proposedJson: snapshotConfig.s2, afterPreviewJson: '{"widgetCount":2,"themeMode":"light","palette":"dark"}' }],
    list_agent_policies: [{ policy_id: "default", name: "Default policy", policy_json: '{"require_approval":true}' }],
    get_ops_metrics: { total_runs: 24, success_rate: 0.75, avg_duration_ms: 1_250_000, total_cost_usd: 612.4, active_anomalies: 2 },
    list_anomaly_alerts: [{ alert_id: "a1", run_id: "r1", message: "Row count dropped 42% against the 7-day mean", created_at: new Date(now - 600_000).toISOString() }],
    list_run_targets: [{ run_target_id: "local", name: "Local DuckDB", kind: "local" }],
    list_agent_runs: [{ run_id: "run_7", status: "completed" }],
    get_local_llm_productization_status: { engine: "none", localGemmaIncluded: false, notes: ["Set VARNOTH_LOCAL_MODEL_PATH to a GGUF file to enable the local lane."] },
    list_monitor_specs: [{ monitor_id: "mon_1", name: "Daily orders drop", query_sql: "SELECT COUNT(*) FROM orders", condition: "lt", threshold: 100, last_fired_at: null, enabled: 1 }],
    list_alert_events: [{ alert_id: "e1", message: "Daily orders drop fired", fired_at: new Date(now - 300_000).toISOString(), value: 42, acknowledged: 0 }],
    tick_pipeline_scheduler: [],
    list_unstructured_artifacts: [{ artifact_id: "runbook", title: "On-call runbook", mime_type: "text/plain", created_at: "2026-12-14 12:00:00" }],
  });
  // A saved dashboard of that many widgets whose results all come from the widget cache.
  if (window.__benchCachedWidgets) {
    const widgets = Array.from({ length: window.__benchCachedWidgets }, (_, i) => ({ id: `bench_${i}`, title: `Widget ${i + 1}`, chartType: i % 2 ? "bar" : "line", sql: `SELECT date, value FROM flows WHERE ${i} = ${i}` }));
    answers.get_dashboards = [{ id: 20, name: "Bench 20", description: "", configuration: JSON.stringify({ version: 2, meta: { name: "Bench 20", description: "" }, ui: {}, widgets }), created_at: "2026-12-17 00:00:00" }, ...answers.get_dashboards];
    answers.get_dashboard_widget_result_cache = { result_json: JSON.stringify({ columns: ["date", "value"], rows: Array.from({ length: 30 }, (_, d) => [`2024-01-${String(d + 1).padStart(2, "0")}`, (d * 7) % 23]), row_count: 30 }) };
    answers.submit_query_execution_job = null;
  }
  if (window.__benchRows) {
    const n = window.__benchRows;
    const rows = Array.from({ length: n }, (_, i) => [i + 1, `customer ${i % 997}`, (i * 37) % 1000, `2024-01-${String((i % 28) + 1).padStart(2, "0")}`]);
    answers.generate_sql_stream = "All rows.\n```sql\nSELECT * FROM flows\n```\n[CHART_TYPE: table]";
    answers.get_query_execution_result = { status: "completed", result: { columns: ["id", "customer", "amount", "day"], rows, row_count: n } };
  }
  // The schema reveal opens for the connection activated at start unless dismissed.
  if (location.hash === "#reveal") answers.list_workspace_preferences = [];
  // A configured sign-in provider without a session shows the sign-in screen.
  if (location.hash === "#signin") {
    answers.identity_list_providers = [{ id: "google", display_name: "Google", configured: true }, { id: "microsoft", display_name: "Microsoft", configured: true }, { id: "github", display_name: "GitHub", configured: false }];
  }
  window.__bridge = {
    invoke: async (name, args) => {
      if (name in answers) return typeof answers[name] === "function" ? answers[name](args) : answers[name];
      throw `Command ${name} not found`;
    },
    on: () => () => {},
  };
};
