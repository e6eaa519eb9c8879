#!/usr/bin/python3
"""Settings without a desktop keychain, in the real window: the app starts with a session bus
address that leads nowhere, so every keychain call fails. OpenAI is saved with a typed key (kept
for this run only, and said so); Ollama (a provider without a key) is then saved and tested against
a loopback fake with that key's mask sent back, and the seeded local run target is saved from
Monitor › Setup; neither needs the keychain, so both go through. The MCP endpoint starts with a
token kept for this run: Settings › MCP Server says so, and the token its client configuration
carries opens a session.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import http.server
import json
import os
import sys
import threading
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import FakeOllama, Page, open_app, run_fixture_test  # noqa: E402
from pipelines_smoke_test import click_text  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402


def status(page):
    return page.text('.settings-panel [role="status"]')


def road(driver, base_url):
    page = Page(driver)
    open_app(page)

    page.rail("Settings", ".settings-panel select")
    check(wait_until(lambda: page.find('.settings-panel[aria-busy="false"] select'), 15) is not None, "Settings reads the stored model")
    # A provider with a key first: the key cannot reach the keychain and is kept for this run.
    check(page.choose(".settings-panel select", "openai") == "openai", "Settings chooses OpenAI")
    check(page.fill('.settings-panel input[type="password"]', "sk-keychainless-smoke"), "Settings takes a typed key")
    check(click_text(page, ".settings-panel button", "Save"), "Settings offers Save")
    refused = wait_until(lambda: (lambda t: t if t and "keychain" in t else None)(status(page)), 15)
    check(refused is not None and "API key not saved to the keychain" in refused, "the typed key is said not to be in the keychain", refused)

    chosen = page.choose(".settings-panel select", "ollama")
    base = page.fill(".settings-panel label:nth-of-type(3) input", base_url)
    check(chosen == "ollama" and base is not None, "Settings chooses Ollama on the loopback fake", chosen)
    check(click_text(page, ".settings-panel button", "Save"), "Settings offers Save")
    saved = wait_until(lambda: (lambda t: t if t and t != refused else None)(status(page)), 15)
    check(saved == "Configuration saved.", "Ollama saves without a keychain", saved)
    check(click_text(page, ".settings-panel button", "Test"), "Settings offers Test")
    tested = wait_until(lambda: (lambda t: t if t and "Ollama" in t else None)(status(page)), 30, step=0.5)
    check(tested == "Successfully connected to Ollama!", "the test reaches the fake Ollama", status(page))
    stored = page.invoke("get_llm_config", {})
    check(isinstance(stored, dict) and stored.get("ok", {}).get("base_url") == base_url, "the settings are in force", stored)
    check(stored.get("ok", {}).get("api_key") == "********", "the earlier key is still held for the run", stored)

    # Monitor › Setup: the seeded local runner, which holds no secret, saves.
    page.rail("Monitor", ".monitor-screen")
    check(click_text(page, ".monitor-screen button, .monitor-screen [role=tab]", "Setup"), "Monitor offers Setup")
    edited = wait_until(lambda: page.js("""const li = [...document.querySelectorAll('.monitor-screen li')].find(l => l.querySelector('.muted')?.textContent === 'local_stub');
        const b = li && li.querySelector('button'); if (b) b.click(); return !!b || null"""), 20, step=0.5)
    check(edited is True, "Setup lists the local runner with Edit")
    check(click_text(page, '[role="dialog"] button', "Save changes"), "the runner editor offers Save changes")
    closed = wait_until(lambda: page.js("return document.querySelector('.target-editor') ? null : true"), 20, step=0.5)
    check(closed is True, "the local runner saves without a keychain",
          page.text('.target-editor [role="alert"]') or page.text('.monitor-screen [role="alert"]'))
    check(page.text('.monitor-screen [role="alert"]') is None, "no error is shown", page.text('.monitor-screen [role="alert"]'))

    # Settings › MCP Server: the endpoint started with a token kept for this run, said so beside
    # the client configuration, and that configuration's token opens a session.
    page.js("""const b = [...document.querySelectorAll('.titlebar button')].find(b => b.textContent.trim() === 'Settings');
               b && b.click(); return null""")
    page.click("#settings-tab-MCP\\ Server")
    listening = wait_until(lambda: (lambda t: t if t and not t.startswith("Loading") else None)(page.text("#settings-tabpanel p")), 20, step=0.5)
    check(listening is not None and listening.startswith("Listening on port"), "the MCP endpoint runs without a keychain", listening)
    note = page.text('#settings-tabpanel [role="note"]')
    check(note is not None and note.startswith("Access token kept for this process only."), "the MCP tab says the token lasts for this run", note)
    snippet = json.loads(page.text("#settings-tabpanel pre") or "{}")
    server = snippet.get("mcpServers", {}).get("varnoth", {})
    bearer = server.get("headers", {}).get("Authorization", "")
    check(bearer.startswith("Bearer ") and len(bearer) > 40, "the client configuration carries the token", snippet)
    init = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
            "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "smoke", "version": "1"}}}
    answers = []
    for token in (bearer, "Bearer not-the-token"):
        request = urllib.request.Request(server.get("url", ""), json.dumps(init).encode(), method="POST", headers={
            "Authorization": token, "Content-Type": "application/json", "Accept": "application/json, text/event-stream"})
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                answers.append(answer.status)
        except urllib.error.HTTPError as refused:
            answers.append(refused.code)
    check(answers == [200, 401], "the token shown opens a session and no other does", answers)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeOllama)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base_url = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        # A bus address that leads nowhere: no keychain, and none started on the X display either.
        return run_fixture_test("keychainless", lambda driver, _fixture: road(driver, base_url),
                                {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/varnoth-no-session-bus"})
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
