// Screenshots of the Pipelines workspace and the Publish tab, over a stand-in workspace with a
// pipeline, runs (one failed), rules, published assets and run targets.

// Runs in the page after the shared stand-in (addInitScript), adding the answers these screens
// read; it must be self-contained.
export const pipelineAnswers = () => {
  const now = Date.now();
  const spec = {
    version: 2,
    description: "Promote orders to silver with a DQ gate.",
    target_layer: "silver",
    target_dataset_id: "orders_silver",
    nodes: [
      { id: "src_orders", kind: "source", dataset_id: "orders", source_table: "main.orders" },
      { id: "clean", kind: "sql", sql: "SELECT id, customer_id, amount\nFROM src_orders\nWHERE amount IS NOT NULL" },
      { id: "dq_not_empty", kind: "dq", sql: "-- assertion: returns no rows when valid\nSELECT 1 WHERE FALSE" },
      { id: "publish", kind: "publish", dataset_id: "orders_silver", sink_uri: "s3://lake/silver/orders" },
      { id: "orphan", kind: "sql", sql: "SELECT 1" },
      { id: "loop_a", kind: "noop" },
      { id: "loop_b", kind: "noop" },
    ],
    edges: [
      { from: "src_orders", to: "clean" },
      { from: "clean", to: "dq_not_empty" },
      { from: "dq_not_empty", to: "publish" },
      { from: "loop_a", to: "loop_b" },
      { from: "loop_b", to: "loop_a" },
    ],
    schedule: { cron: "0 6 * * *", timezone: "UTC", upstream_pipeline_ids: ["pl_ingest"] },
  };
  const specJson = JSON.stringify(spec, null, 2);
  const extra = {
    list_pipeline_specs: [
      { pipeline_id: "daily_orders", name: "Daily orders", spec_json: specJson, owner: "ada", run_target_id: "rt_local_stub" },
      { pipeline_id: "hourly_clicks", name: "Hourly clicks", spec_json: JSON.stringify({ version: 2, nodes: [], edges: [], schedule: { cron: "*/15 9-17 * * 1-5", timezone: "UTC" } }) },
    ],
    list_catalog_datasets: [
      { datasetId: "orders", name: "orders", layer: "bronze", engineTableBinding: "main.orders" },
      { datasetId: "customers", name: "customers", layer: "silver" },
      { datasetId: "orders_silver", name: "orders_silver", layer: "silver", sinkUri: "s3://lake/silver/orders" },
    ],
    list_run_targets: [
      { run_target_id: "rt_local_stub", kind: "local_stub", name: "Local Machine", config_json: "{}", updated_at: "2026-12-01T10:00:00Z" },
      { run_target_id: "rt_glue_prod", kind: "aws_glue", name: "Glue · prod", config_json: '{"configured":true,"region":"eu-west-1","job_name":"varnoth-etl"}', updated_at: "2026-12-10T10:00:00Z" },
    ],
    list_dq_rules: [
      { rule_id: "rule_1a2b3c4d", name: "Not null on orders.amount", severity: "block", rule_json: "{}" },
      { rule_id: "rule_5e6f7a8b", name: "Unique on customers.id", severity: "warn", rule_json: "{}" },
    ],
    list_pipeline_runs: [
      { run_id: "run_failed", pipeline_id: "daily_orders", mode: "full", status: "failed", summary_json: '{"error":"DQ gate failed"}', created_at: new Date(now - 600_000).toISOString(), last_polled_at: new Date(now - 540_000).toISOString() },
      { run_id: "run_ok", pipeline_id: "daily_orders", mode: "full", status: "succeeded", summary_json: '{"rows":12000,"bytes":3400000,"duration_ms":4200}', created_at: new Date(now - 86_400_000).toISOString() },
    ],
    list_pipeline_run_logs: [
      { seq: 1, level: "info", message: "run started on rt_local_stub" },
      { seq: 2, level: "info", message: "step clean: 12,000 rows" },
      { seq: 3, level: "warn", message: "step clean: 14 rows with NULL customer_id" },
      { seq: 4, level: "error", message: "step dq_not_empty: assertion returned 1 row" },
      { seq: 5, level: "info", message: "run finished: failed" },
    ],
    list_dq_run_reports: [{ id: 1, rule_id: "rule_1a2b3c4d", passed: 0 }],
    poll_pipeline_run: { status: "failed" },
    list_lineage_events: [],
    list_schema_change_requests: [{ request_id: "scr_1", step_id: "clean", classification: "breaking", status: "pending", blockers_json: '["drops column legacy_flag"]', proposal_json: '{"ops":[]}', diff_summary_json: "{}" }],
    get_dry_run_workspace_policy: { temp_prefix_uri: "file:///tmp/varnoth-dryrun", retention_ttl_seconds: 86400, cleanup_policy: "delete_prefix", allow_temp_writes: 1, updated_at: "2026-12-15 09:00:00" },
    compile_pipeline_script_for_target: { script: "-- step clean\nCREATE OR REPLACE TEMP VIEW clean AS\nSELECT id, customer_id, amount\nFROM src_orders\nWHERE amount IS NOT NULL;", language: "sql", target_kind: "local_stub", runnable: true, errors: [], warnings: ["step orphan is not reachable from a source"] },
    dry_run_pipeline_spec: { validation: { valid: true, errors: [], warnings: [], node_count: 7, level_count: 4, max_depth: 3 }, policy_warnings: [], estimates: { rows: 260000, bytes: 41000000, duration_ms: 8200, confidence: "low" } },
    execute_query: { columns: ["id", "customer_id", "amount"], rows: [[1, 10, 25.5], [2, 11, null], [3, 10, 99]], truncated: false },
    list_lakehouse_catalog_configs: [{ config_id: "c1", name: "glue-main", kind: "glue" }],
    semantic_contract_list: [],
    get_step_column_lineage: [],
    propose_transforms: [],
    list_published_assets: [
      { asset_id: "as_orders", dataset_id: "orders_silver", name: "orders_silver", sink_uri: "s3://lake/silver/orders", schema_hash: "9f8e7d6c5b", version: 4, table_format: "ICEBERG", partition_spec_json: '{"fields":["day"]}', updated_at: "2026-12-14T08:00:00Z" },
      { asset_id: "as_customers", dataset_id: "customers", name: "customers", sink_uri: "file:///data/curated/customers", schema_hash: "1a2b3c4d5e", version: 1, table_format: null, updated_at: "2026-12-02T08:00:00Z" },
    ],
    list_catalog_snapshots_for_asset: [
      { snapshotId: "8812", committedAtMs: now - 3_600_000, summaryJson: '{"added_data_files":3,"deleted_data_files":1,"total_records":120400}' },
      { snapshotId: "8790", committedAtMs: now - 90_000_000, summaryJson: '{"added_data_files":5,"total_records":118000}' },
    ],
    list_recent_pipeline_runs: [{ id: "run_failed", pipeline_id: "daily_orders", status: "failed", created_at: now - 600_000 }],
    list_sink_profiles: [],
  };
  const base = window.__bridge;
  window.__bridge = {
    invoke: async (name, args) => (name in extra ? extra[name] : base.invoke(name, args)),
    on: base.on,
  };
};

export async function shootPipelines({ session, shot, tabReaches, problems, mode }) {
  const s = await session(mode, { withData: true });
  const { page } = s;
  await page.addInitScript(pipelineAnswers);
  await page.reload();
  await page.waitForSelector(".frame");
  await page.locator(".rail-entry", { hasText: "Pipelines" }).first().click();
  await page.waitForSelector(".pipelines-screen");
  await page.click("text=Builds (2)");
  await page.click(".menu >> text=Daily orders");
  await page.waitForSelector(".pipeline-canvas .step-card");
  await page.waitForTimeout(300);
  await shot(page, `pipelines-build-${mode}`);

  // The canvas steps are reached and selected by keyboard.
  const card = page.locator(".react-flow__node", { hasText: "clean" }).first();
  await card.focus();
  await page.keyboard.press("Enter");
  await page.waitForSelector(".step-properties");
  await page.click("text=Preview 100 rows");
  await page.waitForSelector(".step-preview .data-grid");
  await page.click("text=Estimate this run");
  await page.waitForSelector(".verdict");
  await shot(page, `pipelines-step-${mode}`);
  if (!(await page.locator(".marked-cyclic").count())) problems.push(`${mode}: the looped steps carry no cycle mark`);
  if (!(await page.locator(".overlay-card.schedule").count())) problems.push(`${mode}: no schedule overlay on the canvas`);
  // A click on another card moves the selection there, and only there.
  const other = page.locator(".react-flow__node-step").filter({ hasNotText: "clean" }).first();
  const otherId = (await other.locator(".step-id").textContent()).trim();
  await other.click();
  await page.waitForTimeout(300);
  const marked = await page.locator(".step-card.selected .step-id").allTextContents();
  const title = await page.locator(".step-title").textContent();
  if (marked.join() !== otherId || !title.startsWith(otherId)) problems.push(`${mode}: a click on ${otherId} left ${marked.join(", ") || "no card"} selected and "${title}" open`);

  await page.click('[role="tab"] >> text=Code');
  await page.waitForSelector(".compiled-script >> text=CREATE OR REPLACE");
  await shot(page, `pipelines-code-${mode}`);
  await page.click('[role="tab"] >> text=Settings');
  await page.waitForSelector(".publish-target");
  await shot(page, `pipelines-settings-${mode}`);
  await page.click('[role="tab"] >> text=Runs');
  await page.click("text=run_failed");
  await page.waitForSelector(".failure >> text=ERROR: step dq_not_empty");
  await shot(page, `pipelines-runs-${mode}`);
  await page.click('[role="tab"] >> text=Govern');
  await page.waitForSelector(".dry-run-policy");
  await shot(page, `pipelines-govern-${mode}`);
  await page.click("text=Add rule");
  await page.waitForSelector(".rule-dialog");
  await shot(page, `pipelines-rule-dialog-${mode}`);
  await page.click(".rule-dialog >> text=Cancel");
  await page.click("text=Source → target mapping…");
  await page.waitForSelector(".mapping-studio");
  await shot(page, `pipelines-mapping-${mode}`);
  await page.click(".mapping-studio >> text=Cancel");
  await page.click("text=More actions");
  await page.click("text=Check setup");
  await page.waitForSelector('[role="dialog"]');
  await page.click('[role="dialog"] >> text=Close');
  await tabReaches(page, `pipelines-${mode}`, ["Builds", "Save", "Run", "More actions", "Build", "Govern"], 60);
  // The Delete key removes a card and its edges in one edit; the card stays gone.
  await page.click('[role="tab"] >> text=Build');
  await page.waitForSelector(".pipeline-canvas .step-card");
  await page.locator(".react-flow__node-step", { hasText: "loop_b" }).first().click();
  await page.keyboard.press("Delete");
  await page.waitForTimeout(300);
  const left = (await page.locator(".react-flow__node-step .step-id").allTextContents()).map((t) => t.trim());
  if (left.includes("loop_b") || !left.includes("loop_a")) problems.push(`${mode}: deleting loop_b left ${left.join(", ")}`);

  await page.locator(".rail-entry", { hasText: "Dashboards" }).first().click();
  await page.click('[role="tab"] >> text=Publish');
  await page.waitForSelector(".publish-tab .asset-card");
  await shot(page, `publish-assets-${mode}`);
  await page.click('.publish-tab [role="tab"] >> text=Snapshots');
  await page.waitForSelector(".snapshot-list");
  await page.click(".snapshot-list >> text=#2");
  await page.click(".snapshot-list >> text=#1");
  await shot(page, `publish-snapshots-${mode}`);
  await page.click('.publish-tab [role="tab"] >> text=Schedules');
  await page.waitForSelector(".calendar");
  await shot(page, `publish-schedules-${mode}`);
  await page.click('.publish-tab [role="tab"] >> text=Run targets');
  await page.waitForSelector(".target-grid");
  await shot(page, `publish-targets-${mode}`);
  await page.click("text=Add target");
  await page.waitForSelector(".target-editor");
  await shot(page, `publish-target-editor-${mode}`);
  await page.click(".target-editor >> text=Cancel");
  await page.click('.publish-tab [role="tab"] >> text=Assets');
  await page.click(".asset-card >> text=Publish");
  await page.waitForSelector('[role="dialog"]');
  await shot(page, `publish-lakehouse-${mode}`);
  await s.context.close();
}
