// Starts the endpoint harness on a temporary knowledge base and connects SDK clients to it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

// { port, token, url, stop() } once the harness has printed its listening line.
export async function startHarness(args = []) {
  const binary = process.env.MCP_HARNESS;
  if (!binary) throw new Error('MCP_HARNESS must name the harness executable');
  const dir = mkdtempSync(join(tmpdir(), 'varnoth-mcp-'));
  const child = spawn(binary, [dir, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`harness exited with ${code}`)));
  });
  const { port, token } = JSON.parse(line);
  return {
    port,
    token,
    url: `http://127.0.0.1:${port}/mcp`,
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function connect(server, token = server.token) {
  const transport = new StreamableHTTPClientTransport(new URL(server.url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: 'varnoth-test', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}
