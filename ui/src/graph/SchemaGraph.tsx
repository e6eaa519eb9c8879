// A compact schema drawing: one box per table with its first columns, joins as edges (inferred
// ones dashed). Shared by the screens that show a schema graph.
import { Background, Controls, ReactFlow, type Edge, type Node } from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import "./graph.css";
import { useMemo } from "react";
import { gridPositions, type SchemaLink, type SchemaTable } from "./graphView";

const SHOWN_COLUMNS = 6;

function TableBox({ table }: { table: SchemaTable }) {
  const more = table.columns.length - SHOWN_COLUMNS;
  return (
    <div className="schema-table">
      <strong>{table.label}</strong>
      <ul>
        {table.columns.slice(0, SHOWN_COLUMNS).map((c) => <li key={c}>{c}</li>)}
        {more > 0 && <li className="muted">+{more} more</li>}
      </ul>
    </div>
  );
}

export default function SchemaGraph({ tables, links, label = "Schema graph" }: { tables: SchemaTable[]; links: SchemaLink[]; label?: string }) {
  const { nodes, edges } = useMemo(() => {
    const at = gridPositions(tables.length);
    const nodes: Node[] = tables.map((t, i) => ({ id: t.id, position: at[i], data: { label: <TableBox table={t} /> }, draggable: true, connectable: false }));
    const edges: Edge[] = links.map((l, i) => ({ id: `e${i}`, source: l.from, target: l.to, label: l.label, animated: false, style: l.inferred ? { strokeDasharray: "5 4" } : undefined }));
    return { nodes, edges };
  }, [tables, links]);
  return (
    <div className="schema-graph" aria-label={label}>
      <ReactFlow nodes={nodes} edges={edges} fitView nodesConnectable={false} proOptions={{ hideAttribution: true }}>
        <Background />
        <Controls showInteractive={false} />
      </ReactFlow>
    </div>
  );
}
