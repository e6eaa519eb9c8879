// The context sent with every pipeline drafting request: the schema, the catalog, the sinks, a
// few sample rows of the first tables and the run targets.
import { invoke } from "../bridge";
import { engineKindOf, schemaTextOf, tableNames } from "../ask/schemaText";
import type { RunTargetRow } from "../publish/runTargetForm";
import type { SinkProfile } from "../sources/sinkProfiles";
import { invokeList } from "./invokeList";
import type { CatalogDataset } from "./stepKinds";
import { LOCAL_STUB_TARGET, sampleRowsSql } from "./workspaceRules";

export async function draftingContext(datasets: CatalogDataset[], targets: RunTargetRow[]) {
  const schemaJson = schemaTextOf(await invoke("get_schema_info").catch(() => ({})));
  const engine = engineKindOf(schemaJson) ?? "";
  const sinks = await invokeList<SinkProfile>("list_sink_profiles", { limit: 300 });
  const sample_rows: Record<string, unknown> = {};
  for (const table of tableNames(schemaJson).slice(0, 3)) {
    const rows = await invoke<{ rows?: unknown[] }>("execute_query", { sql: sampleRowsSql(table) }).then((r) => r?.rows?.slice(0, 3) ?? [], () => null);
    if (rows) sample_rows[table] = rows;
  }
  return {
    dialect_note: engine ? `Target engine: ${engine}.` : "",
    engine_kind: engine,
    schema_json: schemaJson,
    datasets: datasets.map((d) => ({ dataset_id: d.datasetId, name: d.name, layer: d.layer, sink_uri: d.sinkUri, table_format: d.openTableFormat, engine_table_binding: d.engineTableBinding })),
    sinks: sinks.map((s) => ({ id: s.profileId, kind: s.isDefault ? "default" : "alt", uri_prefix: s.curatedPrefix || s.landingPrefix || "", note: `${s.name ?? ""}${s.isDefault ? " (default)" : ""}` })),
    pinned_tables: [],
    sample_rows,
    run_targets: targets.filter((t) => t.run_target_id !== LOCAL_STUB_TARGET).map((t) => ({ id: t.run_target_id, kind: t.kind, name: t.name })),
    available_datasets: datasets.map((d) => d.name ?? d.datasetId),
    sink_profiles: sinks.map((s) => s.name ?? ""),
  };
}
