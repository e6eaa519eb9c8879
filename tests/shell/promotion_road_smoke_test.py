#!/usr/bin/python3
"""A zone promotion's road in the real window, with real commands, over the fixture folder's
employees table registered as bronze (with a published asset to start from):

1. Catalog › Datasets: Record promotion, then Propose gate for it.
2. Decisions, reached through the rail: the gate proposal is selected and approved with Approve.
3. Back in the Catalog: the dataset's form lists the promotion with its approved gate; Finalize
   acts once it is chosen, and makes the promoted asset under the name the back end gives it.
4. A second promotion (silver → gold) takes the next free id, keeps the first and is blocked by
   its own gate, not by the first one's approval.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from active_engine_smoke_test import button  # noqa: E402
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

DATASET = "ds_employees"
FIRST = f"promo_{DATASET}"
DETAIL = '[aria-label="Dataset detail"]'


def status(page):
    return page.js("return [...document.querySelectorAll('.catalog-section [role=\"status\"]')].map(e => e.textContent).join(' | ')") or ""


def open_form(page):
    """Catalog › Datasets: the employees dataset opened with its promotion form shown."""
    page.rail("Catalog", ".catalog-screen")
    opened = wait_until(lambda: page.js("""const b = [...document.querySelectorAll('.dataset-list button')].find(e => e.querySelector('strong').textContent === 'employees');
        if (b) b.click(); return !!b || null"""), 20, step=0.5)
    check(opened, "the Catalog lists the dataset", opened)
    shown = wait_until(lambda: page.js("""const s = [...document.querySelectorAll('[aria-label="Dataset detail"] summary')].find(s => s.textContent === 'Promote, gate and map');
        if (!s) return null; if (!s.parentElement.open) s.click(); return !!document.querySelector('[aria-label="Recorded promotions"]') || null"""), 20, step=0.5)
    check(shown, "the dataset's promotion form opens", shown)


def promotions(page):
    """The form's recorded promotions: id, gate text and whether it is chosen."""
    return page.js("""return [...document.querySelectorAll('[aria-label="Recorded promotions"] label')].filter(l => l.querySelector('.mono'))
        .map(l => [l.querySelector('.mono').textContent, l.querySelector('[data-gate]').textContent, l.querySelector('input').checked])""")


def choose(page, promotion_id):
    return page.js("""const l = [...document.querySelectorAll('[aria-label="Recorded promotions"] label')].find(l => l.querySelector('.mono') && l.querySelector('.mono').textContent === arguments[0]);
        if (!l) return false; l.querySelector('input').click(); return true""", promotion_id)


def said(page, text, what, timeout=20):
    check(wait_until(lambda: text in status(page) or None, timeout, step=0.5), what, status(page))


def road(driver, fixture):
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture, register=True)
    # The asset the promotion starts from; publishing one is another screen's road.
    asset = {"assetId": "employees_bronze", "datasetId": DATASET, "name": "employees", "sinkUri": f"file://{fixture}/employees/",
             "tableFormat": "parquet"}
    published = page.invoke("upsert_published_asset", {"asset": asset})
    check(isinstance(published, dict) and "ok" in published, "the dataset has a published asset", published)

    # 1. Record, then propose the gate of the promotion recorded.
    open_form(page)
    target = page.value("const i = document.querySelector('[aria-label=\"To asset id\"]'); return i ? i.value : null")
    check(target == "", "To asset id is not prefilled with the source asset", target)
    check(button(page, DETAIL, "Record promotion"), "Record promotion is clicked")
    said(page, "Promotion recorded.", "the promotion is recorded")
    check(wait_until(lambda: promotions(page) == [[FIRST, "no gate approved", True]] or None, 15, step=0.5),
          "the form lists the recorded promotion, chosen", promotions(page))
    check(page.fill('[aria-label="Evidence ids"]', "run_1"), "the gate takes its evidence")
    check(button(page, DETAIL, "Propose gate"), "Propose gate is clicked")
    said(page, "Gate proposal sent for approval.", "the gate is proposed")

    # 2. Decisions: the person approves it there.
    page.rail("Decisions", ".proposal-list")
    title = f"DQ gate: {FIRST}"
    picked = wait_until(lambda: page.js("""const t = [...document.querySelectorAll('.proposal-list .proposal-title')].find(e => e.textContent === arguments[0]);
        if (t) t.click(); return !!t || null""", title), 15, step=0.5)
    check(picked, "Decisions lists the gate proposal", picked)
    check(wait_until(lambda: button(page, ".decisions-screen", "Approve") or None, 15, step=0.5), "Approve is clicked")
    approved = wait_until(lambda: page.js("""const b = [...document.querySelectorAll('.proposal-list button')].find(e => e.querySelector('.proposal-title').textContent === arguments[0]);
        return b && b.querySelector('.status').textContent === 'approved' ? true : null""", title), 20, step=0.5)
    check(approved, "the gate is approved in Decisions", approved)

    # 3. Back in the Catalog: the promotion, with its gate, finalized once chosen.
    open_form(page)
    check(wait_until(lambda: promotions(page) == [[FIRST, "gate approved (pass)", False]] or None, 15, step=0.5),
          "the form lists the promotion with its approved gate", promotions(page))
    disabled = page.js("const b = [...document.querySelectorAll('[aria-label=\"Dataset detail\"] button')].find(b => b.textContent === 'Finalize'); return b ? b.disabled : null")
    check(disabled is True, "Finalize waits for a recorded promotion to be chosen", disabled)
    check(choose(page, FIRST), "the promotion is chosen")
    check(wait_until(lambda: button(page, DETAIL, "Finalize") or None, 10, step=0.5), "Finalize is clicked")
    said(page, "Promotion finalized.", "the promotion is finalized")
    assets = page.invoke("list_published_assets", {"datasetId": DATASET})
    made = sorted(a.get("asset_id") for a in assets.get("ok", [])) if isinstance(assets, dict) else assets
    check(made == ["ds_employees_silver_promoted", "employees_bronze"], "the promoted asset is made beside the source", made)
    stored = page.invoke("list_catalog_zone_promotions", {"datasetId": DATASET})
    targets = [(p.get("promotionId"), p.get("toAssetId")) for p in stored.get("ok", [])] if isinstance(stored, dict) else stored
    check(targets == [(FIRST, "ds_employees_silver_promoted")], "the promotion records its target", targets)

    # 4. A second promotion of the dataset, blocked by its own gate.
    check(page.fill('[aria-label="From zone"]', "silver") and page.fill('[aria-label="To zone"]', "gold"), "the form takes the next zones")
    check(button(page, DETAIL, "Record promotion"), "Record promotion is clicked again")
    second = f"{FIRST}_2"
    check(wait_until(lambda: [p[0] for p in promotions(page) or [] if p[2]] == [second] or None, 15, step=0.5),
          "the second promotion takes the next free id and is chosen", promotions(page))
    stored = page.invoke("list_catalog_zone_promotions", {"datasetId": DATASET})
    zones = sorted((p.get("promotionId"), p.get("fromZone"), p.get("toZone")) for p in stored.get("ok", [])) if isinstance(stored, dict) else stored
    check(zones == [(FIRST, "bronze", "silver"), (second, "silver", "gold")], "both promotions are kept", zones)
    check(button(page, DETAIL, "Finalize"), "Finalize is clicked for the second")
    said(page, f"Promotion {second} is blocked by DQ gate", "the second is blocked by its own gate")


if __name__ == "__main__":
    sys.exit(run_fixture_test("promotion-road", road))
