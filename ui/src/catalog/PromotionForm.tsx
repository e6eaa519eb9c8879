// A dataset's zone promotions: the recorded ones with their ids, zones and gates, recording a new
// one or editing one, and the gate proposal and finalization of a recorded one chosen here. The
// form reads what it acts on from the store each time it is shown, so coming back after the gate
// was approved in Decisions finalizes the promotion the gate names.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { asList } from "../common/asList";
import { holderIn, newRecordId, type IdHolder } from "../common/freeId";
import { useLoader } from "../common/useLoader";
import { gateProposal } from "./catalogDocs";
import { GATE_FACTS_LIMIT, gateText, type MemoryFact, type RecordedPromotion } from "./promotionGates";

type Send = (name: string, args: Record<string, unknown>, done: string) => Promise<boolean>;

// The promotions an id may be held by: the newest of every dataset and every one of this dataset,
// whose derived ids are the likely holders. The back end refuses any other holder itself.
async function promotionHolders(datasetId: string): Promise<IdHolder> {
  const [all, own] = await Promise.all([
    invoke("list_catalog_zone_promotions", { limit: 500 }).then(asList<RecordedPromotion>),
    invoke("list_catalog_zone_promotions", { datasetId, limit: 500 }).then(asList<RecordedPromotion>),
  ]);
  return holderIn([...all, ...own], (p) => p.promotionId, (p) => `the promotion of ${p.datasetId} from ${p.fromZone} to ${p.toZone}`);
}

const nul = (v: string) => (v.trim() ? v.trim() : null);

// `send` runs a command and says how it went; `say` tells a refusal made before sending.
export function PromotionForm({ datasetId, layer, promotions, firstAssetId, send, say }: { datasetId: string; layer: string | null | undefined; promotions: RecordedPromotion[]; firstAssetId: string | null; send: Send; say: (text: string) => void }) {
  const derivedId = `promo_${datasetId}`;
  const blank = { promotionId: "", fromZone: layer ?? "bronze", toZone: "silver", toAssetId: "", note: "" };
  const [form, setForm] = useState(blank);
  // The recorded promotion Propose gate and Finalize act on; none until one is chosen or recorded.
  const [chosen, setChosen] = useState<string | null>(null);
  const picked = promotions.find((p) => p.promotionId === chosen) ?? null;
  // Read again with each list of promotions and each choice, so an approval made meanwhile shows.
  const facts = useLoader(() => invoke("list_workspace_memory_facts", { limit: GATE_FACTS_LIMIT }).then(asList<MemoryFact>), [promotions, chosen]);
  const gates = facts.error ?? facts.data;
  const [gate, setGate] = useState({ status: "pass", rulePack: "", evidenceIds: "", overrideReason: "" });

  const choose = (p: RecordedPromotion | null) => {
    setChosen(p?.promotionId ?? null);
    setForm(p ? { promotionId: p.promotionId, fromZone: p.fromZone, toZone: p.toZone, toAssetId: p.toAssetId ?? "", note: p.note ?? "" } : blank);
  };

  // The chosen promotion, recorded again between its own zones, is edited; other zones, or another
  // typed id, make a new promotion, which takes the next free id unless one was typed.
  const record = async () => {
    const typed = form.promotionId.trim();
    const editing = picked !== null && (typed === "" || typed === picked.promotionId) && form.fromZone === picked.fromZone && form.toZone === picked.toZone;
    let promotionId = picked?.promotionId ?? "";
    if (!editing) {
      const byHand = typed !== "" && typed !== picked?.promotionId;
      try {
        promotionId = await newRecordId(byHand ? typed : derivedId, byHand, await promotionHolders(datasetId));
      } catch (e) {
        return say(errorText(e));
      }
    }
    // An edit keeps the asset its promotion starts from; a new one starts from the dataset's newest.
    const fromAssetId = editing ? picked.fromAssetId ?? firstAssetId : firstAssetId;
    const input = { promotionId, datasetId, fromZone: form.fromZone, toZone: form.toZone, fromAssetId, toAssetId: nul(form.toAssetId), note: nul(form.note) };
    if (await send("upsert_catalog_zone_promotion", editing ? { input } : { input, create: true }, "Promotion recorded.")) {
      setChosen(promotionId);
      setForm((f) => ({ ...f, promotionId }));
    }
  };

  // Left empty, the back end names the promoted asset itself; the source asset is refused.
  const defaultTarget = `${datasetId}_${picked?.toZone ?? form.toZone}_promoted`;
  return (
    <>
      <fieldset className="promotion-choice" aria-label="Recorded promotions">
        <legend>Recorded promotions</legend>
        {promotions.map((p) => (
          <label key={p.promotionId}>
            <input type="radio" name={`promotion-${datasetId}`} checked={chosen === p.promotionId} onChange={() => choose(p)} />
            <span className="mono">{p.promotionId}</span> · {p.fromZone} → {p.toZone} · <span data-gate>{gates === undefined ? "gate…" : gateText(p, gates)}</span>
            {p.toAssetId ? <span className="mono"> · to asset {p.toAssetId}</span> : null}
          </label>
        ))}
        <label>
          <input type="radio" name={`promotion-${datasetId}`} checked={chosen === null} onChange={() => choose(null)} /> New promotion
        </label>
      </fieldset>
      <div className="row">
        <input aria-label="Promotion id" placeholder={`${derivedId} (next free id)`} value={form.promotionId} onChange={(e) => setForm({ ...form, promotionId: e.target.value })} />
        <input aria-label="From zone" value={form.fromZone} onChange={(e) => setForm({ ...form, fromZone: e.target.value })} />
        <input aria-label="To zone" value={form.toZone} onChange={(e) => setForm({ ...form, toZone: e.target.value })} />
        <input aria-label="To asset id" placeholder={`To asset id (default ${defaultTarget})`} value={form.toAssetId} onChange={(e) => setForm({ ...form, toAssetId: e.target.value })} />
        <input aria-label="Note" placeholder="Note" value={form.note} onChange={(e) => setForm({ ...form, note: e.target.value })} />
      </div>
      <div className="row-actions">
        <button onClick={() => void record()}>Record promotion</button>
        <button disabled={!picked} onClick={() => picked && void send("finalize_zone_promotion", { input: { requestId: `catalog:finalize:${Date.now()}`, promotionId: picked.promotionId, toAssetId: nul(form.toAssetId) } }, "Promotion finalized.")}>Finalize</button>
        {!picked && <span className="muted small">Choose a recorded promotion to propose its gate or finalize it.</span>}
      </div>
      <div className="row">
        <select aria-label="Gate status" value={gate.status} onChange={(e) => setGate({ ...gate, status: e.target.value })}><option value="pass">pass</option><option value="fail">fail</option></select>
        <input aria-label="Rule pack" placeholder="core_integrity_pack" value={gate.rulePack} onChange={(e) => setGate({ ...gate, rulePack: e.target.value })} />
        <input aria-label="Evidence ids" placeholder="Evidence ids (comma-separated)" value={gate.evidenceIds} onChange={(e) => setGate({ ...gate, evidenceIds: e.target.value })} />
        <input aria-label="Override reason" placeholder="Override reason" value={gate.overrideReason} onChange={(e) => setGate({ ...gate, overrideReason: e.target.value })} />
        <button disabled={!picked} onClick={() => picked && void send("enqueue_unified_proposal", { input: gateProposal({ promotionId: picked.promotionId, ...gate, promotion: picked }, Date.now()) }, "Gate proposal sent for approval.")}>Propose gate</button>
      </div>
    </>
  );
}
