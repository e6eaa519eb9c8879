// The graph canvas of a pipeline: steps laid out in layers, error marks, schedule overlays, and
// the edits made by connecting, deleting, duplicating and dropping steps. Loaded on demand.
import {
  Background,
  BackgroundVariant,
  Handle,
  MiniMap,
  Position,
  ReactFlow,
  ReactFlowProvider,
  applyNodeChanges,
  useReactFlow,
  type Connection,
  type Edge,
  type Node,
  type NodeChange,
  type NodeProps,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { memo, useCallback, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { useDismiss } from "../common/useDismiss";
import { errorMarks, layeredLayout, MARK_TEXT, overlaySchedules, scheduleOverlays, type Mark, type Schedule } from "./canvasLayout";
import { addEdge, deleteNode, deleteNodes, duplicateNode, insertNode, isOverlayId, readSpec, replaceEdges, type Edit, type SpecNode } from "./specModel";
import { cardHint, kindInfo, PALETTE_MIME, STEP_PALETTE, type PaletteDrop } from "./stepKinds";

export interface CanvasProps {
  text: string;
  selected: string | null;
  onSelect: (id: string | null) => void;
  onEdit: (text: string) => void;
  editorSchedule: Omit<Schedule, "id" | "title">;
  workspaceSchedules: Omit<Schedule, "title">[];
  onUndo: () => void;
  canUndo: boolean;
  canRedo: boolean;
  onRedo: () => void;
}

type StepData = { node: SpecNode; mark?: Mark };
type OverlayData = { lines: string[]; kind: "schedule" | "upstream" };

const StepCard = memo(function StepCard({ data, selected }: NodeProps<Node<StepData>>) {
  const { node, mark } = data;
  const info = kindInfo(node.kind);
  return (
    <div className={`step-card${mark ? ` marked-${mark}` : ""}${selected ? " selected" : ""}`} title={mark ? MARK_TEXT[mark] : undefined}>
      {node.kind.toLowerCase() !== "source" && <Handle type="target" position={Position.Left} />}
      <div className={`step-kind tone-${info.tone}`}>{info.label.toUpperCase()}</div>
      <div className="step-id">{node.id}</div>
      <div className="step-hint small">{cardHint(node) || " "}</div>
      <Handle type="source" position={Position.Right} />
    </div>
  );
});

const OverlayCard = memo(function OverlayCard({ data }: NodeProps<Node<OverlayData>>) {
  return (
    <div className={`overlay-card ${data.kind}`}>
      {data.lines.map((l, i) => (i === 0 ? <strong key={i}>{l}</strong> : <div key={i} className="small mono">{l}</div>))}
      <Handle type="source" position={Position.Right} isConnectable={false} />
      {data.kind === "schedule" && <Handle type="target" position={Position.Left} isConnectable={false} />}
    </div>
  );
});

const NODE_TYPES = { step: StepCard, overlay: OverlayCard };

// Cards have fixed sizes and handles at known places, so the canvas draws nodes and edges in one
// pass instead of measuring every card first.
const STEP_SIZE = { width: 220, height: 64 };
const OVERLAY_SIZE = { schedule: { width: 238, height: 58 }, upstream: { width: 196, height: 44 } };
const HANDLE = 10;

function sized(size: { width: number; height: number }, target: boolean, source: boolean): Pick<Node, "width" | "height" | "measured" | "handles"> {
  const y = size.height / 2 - HANDLE / 2;
  const handles: Node["handles"] = [];
  if (target) handles.push({ type: "target", position: Position.Left, x: -HANDLE / 2, y, width: HANDLE, height: HANDLE });
  if (source) handles.push({ type: "source", position: Position.Right, x: size.width - HANDLE / 2, y, width: HANDLE, height: HANDLE });
  return { ...size, measured: size, handles };
}

// Only the cards whose selection changed are new objects; the canvas keeps the others as they are.
function withSelection(nodes: Node[], selected: string | null): Node[] {
  let changed = false;
  const out = nodes.map((n) => {
    const on = n.id === selected;
    if (!!n.selected === on) return n;
    changed = true;
    return { ...n, selected: on };
  });
  return changed ? out : nodes;
}

type Menu = { x: number; y: number; node: string | null } | null;

// The canvas's own settings, made once: the canvas copies every setting that changes into its
// store, and each copy wakes every card and edge.
const FIT_OPTIONS = { padding: 0.2, maxZoom: 1.2 };
const DELETE_KEYS = ["Delete", "Backspace"];
const PRO_OPTIONS = { hideAttribution: true };
const isValidConnection = (c: Edge | Connection) => !isOverlayId(c.source) && !isOverlayId(c.target);

// The viewport's buttons. The canvas's handle on its viewport re-renders whoever holds it once the
// viewport exists, so only these buttons hold it.
function ViewButtons() {
  const flow = useReactFlow();
  return (
    <>
      <button type="button" onClick={() => flow.fitView(FIT_OPTIONS)}>Fit to view</button>
      <button type="button" onClick={() => flow.zoomIn()}>Zoom in</button>
      <button type="button" onClick={() => flow.zoomOut()}>Zoom out</button>
    </>
  );
}

function Canvas({ text, selected, onSelect, onEdit, editorSchedule, workspaceSchedules, onUndo, onRedo, canUndo, canRedo }: CanvasProps) {
  const [menu, setMenu] = useState<Menu>(null);
  const menuBox = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  useDismiss(menu !== null, menuBox, closeMenu);
  const read = useMemo(() => readSpec(text), [text]);

  const built = useMemo(() => {
    if (!read.ok) return null;
    const { nodes, edges } = read.graph;
    const layout = layeredLayout(nodes, edges);
    const marks = errorMarks(nodes, edges, layout.cyclic);
    const overlays = scheduleOverlays(overlaySchedules(editorSchedule, workspaceSchedules), nodes, edges, layout.positions);
    const flowNodes: Node[] = [
      ...nodes.map((n): Node<StepData> => ({
        id: n.id,
        type: "step",
        position: layout.positions.get(n.id)!,
        data: { node: n, mark: marks.get(n.id) },
        ariaLabel: `${kindInfo(n.kind).label} step ${n.id}`,
        ...sized(STEP_SIZE, n.kind.toLowerCase() !== "source", true),
      })),
      ...overlays.cards.map((c): Node<OverlayData> => ({
        id: c.id,
        type: "overlay",
        position: c.position,
        data: { lines: c.lines, kind: c.kind },
        draggable: false,
        connectable: false,
        deletable: false,
        selectable: false,
        focusable: false,
        ...sized(OVERLAY_SIZE[c.kind], c.kind === "schedule", true),
      })),
    ];
    const flowEdges: Edge[] = [
      ...edges.map((e, i) => ({ id: `e${i}:${e.from}>${e.to}`, source: e.from, target: e.to })),
      ...overlays.arrows.map((a) => ({ id: a.id, source: a.from, target: a.to, deletable: false, selectable: false, focusable: false, style: { strokeDasharray: "6 4" } })),
    ];
    return { flowNodes, flowEdges };
  }, [read, editorSchedule, workspaceSchedules]);

  // Dragged positions are the canvas's own; a new text lays the graph out again, and a selection
  // made outside the canvas is shown on it. Both are settled during the render, so the first
  // paint already carries every card.
  const [local, setLocal] = useState<{ from?: Node[]; selected: string | null; nodes: Node[] }>({ selected: null, nodes: [] });
  let nodes = local.nodes;
  if (local.from !== built?.flowNodes || local.selected !== selected) {
    nodes = withSelection(local.from === built?.flowNodes ? local.nodes : built?.flowNodes ?? [], selected);
    setLocal({ from: built?.flowNodes, selected, nodes });
  }

  // The handlers given to the canvas are made once and read the current render's values, so a
  // render of this component changes none of the canvas's settings.
  const now = useRef({ text, selected, onEdit, onSelect, flowEdges: built?.flowEdges ?? [] });
  now.current = { text, selected, onEdit, onSelect, flowEdges: built?.flowEdges ?? [] };
  const flowHandlers = useMemo(() => {
    const edit = (change: Edit) => change.ok && now.current.onEdit(change.text);
    const openMenu = (e: MouseEvent, node: string | null) => {
      e.preventDefault();
      setMenu({ x: e.clientX, y: e.clientY, node });
    };
    return {
      onNodesChange: (changes: NodeChange[]) => {
        setLocal((l) => ({ ...l, nodes: applyNodeChanges(changes.filter((c) => c.type !== "remove"), l.nodes) }));
        // A card picked on the canvas (a click, or Enter on a focused card) becomes the selection.
        const picked = changes.filter((c) => c.type === "select" && c.selected && !isOverlayId(c.id)).pop();
        if (picked && picked.type === "select" && picked.id !== now.current.selected) now.current.onSelect(picked.id);
      },
      onConnect: (c: Connection) => c.source && c.target && edit(addEdge(now.current.text, c.source, c.target)),
      // The canvas reports every card and edge one key press deletes together: they go in one
      // edit, since separate edits would each start from the same text and keep only the last.
      onDelete: ({ nodes: goneNodes, edges: goneEdges }: { nodes: Node[]; edges: Edge[] }) => {
        const { text, selected, flowEdges, onSelect } = now.current;
        const ids = goneNodes.map((n) => n.id).filter((id) => !isOverlayId(id));
        const withoutNodes = deleteNodes(text, ids);
        if (!withoutNodes.ok) return;
        const goneEdgeIds = new Set(goneEdges.map((e) => e.id));
        const keep = flowEdges.filter((e) => !goneEdgeIds.has(e.id) && !isOverlayId(e.source) && !ids.includes(e.source) && !ids.includes(e.target));
        edit(replaceEdges(withoutNodes.text, keep.map((e) => ({ from: e.source, to: e.target }))));
        if (selected && ids.includes(selected)) onSelect(null);
      },
      onNodeClick: (_: MouseEvent, n: Node) => !isOverlayId(n.id) && now.current.onSelect(n.id),
      onPaneClick: () => {
        setMenu(null);
        now.current.onSelect(null);
      },
      onNodeContextMenu: (e: MouseEvent, n: Node) => !isOverlayId(n.id) && openMenu(e, n.id),
      onPaneContextMenu: (e: MouseEvent | globalThis.MouseEvent) => openMenu(e as MouseEvent, null),
    };
  }, []);

  if (!read.ok || !built) {
    return (
      <div className="canvas-empty" role="status">
        <strong>No DAG to render yet</strong>
        <p className="muted small">Drag a dataset from the Sources tab to start, or describe a transform in the Transforms tab.</p>
      </div>
    );
  }

  // Edit failures on the canvas are ignored: the text stays as it was.
  const apply = (edit: Edit) => edit.ok && onEdit(edit.text);
  const removeNode = (id: string) => {
    if (isOverlayId(id)) return;
    apply(deleteNode(text, id));
    if (selected === id) onSelect(null);
  };
  const drop = (e: DragEvent) => {
    const raw = e.dataTransfer.getData(PALETTE_MIME);
    if (!raw) return;
    e.preventDefault();
    try {
      const item = JSON.parse(raw) as PaletteDrop;
      apply(insertNode(text, item.partial, item.idHint));
    } catch {
      // A foreign drop is not ours to add.
    }
  };
  return (
    <div
      className="pipeline-canvas"
      onDragOver={(e) => e.dataTransfer.types.includes(PALETTE_MIME) && e.preventDefault()}
      onDrop={drop}
      onKeyDown={(e) => {
        if (e.key.toLowerCase() !== "z" || !(e.metaKey || e.ctrlKey)) return;
        e.preventDefault();
        if (e.shiftKey) onRedo();
        else onUndo();
      }}
    >
      <ReactFlow
        nodes={nodes}
        edges={built.flowEdges}
        nodeTypes={NODE_TYPES}
        {...flowHandlers}
        isValidConnection={isValidConnection}
        fitView
        fitViewOptions={FIT_OPTIONS}
        minZoom={0.1}
        deleteKeyCode={DELETE_KEYS}
        proOptions={PRO_OPTIONS}
      >
        <Background variant={BackgroundVariant.Dots} gap={16} />
        <MiniMap pannable zoomable ariaLabel="Pipeline minimap" />
      </ReactFlow>
      <div className="canvas-toolbar" role="toolbar" aria-label="Canvas tools">
        <ViewButtons />
        <button type="button" disabled={!selected} onClick={() => selected && removeNode(selected)}>Delete selected (Del)</button>
        <button type="button" disabled={!canUndo} onClick={onUndo}>Undo (⌘Z)</button>
        <button type="button" disabled={!canRedo} onClick={onRedo}>Redo (⇧⌘Z)</button>
      </div>
      {menu && (
        <div ref={menuBox} className="menu canvas-menu" role="menu" style={{ position: "fixed", left: menu.x, top: menu.y }} onMouseLeave={() => setMenu(null)}>
          {menu.node ? (
            <>
              <button type="button" role="menuitem" className="menu-item" onClick={() => { onSelect(menu.node); setMenu(null); }}>Open inspector</button>
              <button type="button" role="menuitem" className="menu-item" onClick={() => { apply(duplicateNode(text, menu.node!)); setMenu(null); }}>Duplicate</button>
              <button type="button" role="menuitem" className="menu-item" onClick={() => { removeNode(menu.node!); setMenu(null); }}>Delete node</button>
            </>
          ) : (
            <>
              <div className="small muted menu-title">Add step</div>
              {STEP_PALETTE.map((p) => (
                <button key={p.key} type="button" role="menuitem" className="menu-item" onClick={() => { apply(insertNode(text, p.node)); setMenu(null); }}>{p.title}</button>
              ))}
            </>
          )}
        </div>
      )}
    </div>
  );
}

// Re-rendered only when its own props change, not with every state change of the workspace.
export default memo(function PipelineCanvas(props: CanvasProps) {
  return (
    <ReactFlowProvider>
      <Canvas {...props} />
    </ReactFlowProvider>
  );
});
