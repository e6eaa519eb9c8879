// "MCP Server": where the loopback server listens and the configuration a desktop assistant needs.
import { useEffect, useState } from "react";
import { invoke, loadErrorText } from "../bridge";
import { CopyButton } from "../common/CopyButton";

interface McpStatus {
  running: boolean;
  port: number;
  url: string;
  claude_desktop_config_snippet: string;
  // It served, then stopped (its listener failed); not the same as never starting.
  stopped_after_start?: boolean;
  // No keychain held the access token: it lasts as long as this process.
  token_kept_for_process?: boolean;
}

export function McpTab() {
  const [status, setStatus] = useState<McpStatus | { error: string } | null>(null);
  useEffect(() => {
    invoke<McpStatus>("mcp_server_status").then(setStatus, (e) => setStatus({ error: loadErrorText("mcp_server_status", e) }));
  }, []);
  if (status === null) return <p className="muted">Loading MCP server status…</p>;
  if ("error" in status) return <p className="error-text" role="alert">{status.error}</p>;
  const snippet = typeof status.claude_desktop_config_snippet === "string" ? status.claude_desktop_config_snippet : JSON.stringify(status.claude_desktop_config_snippet, null, 2);
  return (
    <div className="settings-tab">
      {status.running ? (
        <p><strong>Listening on port {status.port}</strong> <span className="muted small">(set VARNOTH_MCP_PORT to use another port)</span></p>
      ) : status.stopped_after_start ? (
        <p role="alert"><strong>Not running.</strong> The MCP server started on port {status.port} and then stopped. Restart Varnoth to start it again.</p>
      ) : (
        <p role="alert"><strong>Not running.</strong> The MCP server could not start on port {status.port}: the port may be taken. Set VARNOTH_MCP_PORT to another port and restart Varnoth.</p>
      )}
      {status.token_kept_for_process && (
        <p role="note" className="small"><strong>Access token kept for this process only.</strong> No keychain was available to hold it, so a restart of Varnoth makes a new one: copy the client configuration below again after each restart.</p>
      )}
      <div className="row">
        <span className="muted small">Port</span> <code className="mono">{status.port}</code>
        <CopyButton text={String(status.port)} />
      </div>
      <div className="row">
        <code className="mono">{status.url}</code>
        <CopyButton text={status.url} />
      </div>
      <p className="muted small">Client configuration for desktop assistants:</p>
      <pre className="mono snippet">{snippet}</pre>
      <CopyButton text={snippet} />
      <p className="muted small">The server listens on 127.0.0.1 only and offers the tools ping, list_datasets, describe_dataset and fetch_evidence_pack.</p>
    </div>
  );
}
