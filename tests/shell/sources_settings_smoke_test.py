#!/usr/bin/python3
"""Sources and Settings in the real window: a sink profile saved on Sources is the default and is
still listed after the page reloads; with the MCP port taken by another listener, the MCP tab says
the endpoint is not running.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402


def sink_profile(page):
    page.rail("Sources", 'section[aria-labelledby="sinks-title"]')
    for label, value in (("Name", "Lake"), ("Landing prefix", "s3://lake/landing/"), ("Curated prefix", "s3://lake/curated/")):
        page.js("""const l = [...document.querySelectorAll('.sink-profiles label')].find(e => e.textContent.startsWith(arguments[0]));
                   l.querySelector('input').setAttribute('data-sink-field', arguments[0]); return null""", label)
        page.fill(f'input[data-sink-field="{label}"]', value)
    page.js("""const b = [...document.querySelectorAll('.sink-profiles button')].find(b => b.textContent === 'Save sink profile');
               b && b.click(); return null""")
    said = wait_until(lambda: page.text('.sink-profiles [role="status"]'), 20, step=0.5)
    check(said == "Saved Lake as the default sink profile.", "Sources saves the sink profile as the default", said)
    page.reload()
    page.rail("Sources", ".sink-profiles select")
    picked = wait_until(lambda: page.js("const s = document.querySelector('.sink-profiles select'); return s && s.value || null"), 20, step=0.5)
    check(picked == "sink_lake", "after a reload the saved profile is listed and preselected", picked)


def mcp_down(page):
    page.js("""const b = [...document.querySelectorAll('.titlebar button')].find(b => b.textContent.trim() === 'Settings');
               b && b.click(); return null""")
    page.click("#settings-tab-MCP\\ Server")
    status = wait_until(lambda: (lambda t: t if t and not t.startswith("Loading") else None)(page.text("#settings-tabpanel p")), 20, step=0.5)
    check(status is not None and status.startswith("Not running. The MCP server could not start"),
          "the MCP tab says the endpoint could not start", status)


def main():
    # Another listener holds the MCP port for the app's whole run.
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen(1)
    try:
        def road(driver, _fixture):
            page = Page(driver)
            open_app(page)
            sink_profile(page)
            mcp_down(page)
        return run_fixture_test("sources-settings", road, {"VARNOTH_MCP_PORT": str(taken.getsockname()[1])})
    finally:
        taken.close()


if __name__ == "__main__":
    sys.exit(main())
