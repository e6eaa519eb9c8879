// The schema as the model sees it: the text of `get_schema_info` and the grounding lines that
// list the known tables and columns.

interface SchemaJson {
  tables?: { name?: string; columns?: ({ name?: string } | string)[] }[];
  engine_kind?: string | null;
}

export function schemaTextOf(answer: unknown): string {
  return typeof answer === "string" ? answer : JSON.stringify(answer ?? {}, null, 2);
}

function parse(text: string): SchemaJson | null {
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" ? (value as SchemaJson) : null;
  } catch {
    return null;
  }
}

export function tableNames(schemaText: string): string[] {
  return (parse(schemaText)?.tables ?? []).map((t) => t?.name ?? "").filter((n) => n.length > 0);
}

export function engineKindOf(schemaText: string): string | null {
  return parse(schemaText)?.engine_kind ?? null;
}

export function schemaGrounding(schemaText: string): string {
  const schema = parse(schemaText);
  if (!schema) return "Schema grounding: schema JSON could not be parsed; use only identifiers explicitly provided in schema text.";
  const tables = schema.tables ?? [];
  if (tables.length === 0) return "Schema grounding: no parsed table metadata was found. Use only identifiers visible in provided schema JSON.";
  const lines = tables.slice(0, 12).map((t) => {
    const cols = (t.columns ?? []).slice(0, 16).map((c) => (typeof c === "string" ? c : c?.name ?? ""));
    return `- ${t.name}: ${cols.length ? cols.join(", ") : "(no columns)"}`;
  });
  return [`Schema grounding (engine=${schema.engine_kind || "unknown"}): use only these known tables/columns unless explicitly present in schema JSON.`, ...lines].join("\n");
}

// The schema text per mounted source and table list: a new mount (or a changed schema signature)
// reads it again. A failed read is not kept.
export class SchemaCache {
  private entries = new Map<string, string>();
  constructor(private readonly limit = 8) {}

  async read(key: string, load: () => Promise<string>): Promise<string> {
    const hit = this.entries.get(key);
    if (hit !== undefined) return hit;
    const text = await load();
    this.entries.set(key, text);
    if (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return text;
  }
}

export const schemaCache = new SchemaCache();

type MountedSchema = { source: string | null; tables: readonly string[]; signature?: string | null };

const schemaKey = (mounted: MountedSchema) => JSON.stringify([mounted.source, mounted.signature ?? null, mounted.tables]);

// The schema text of what is mounted: `get_schema_info` once per mount.
export function readMountedSchema(mounted: MountedSchema, call: (name: string) => Promise<unknown>, cache: SchemaCache = schemaCache): Promise<string> {
  return cache.read(schemaKey(mounted), async () => schemaTextOf(await call("get_schema_info")));
}
