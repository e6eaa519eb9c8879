// The loopback MCP endpoint as the official SDK client and raw HTTP requests see it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { connect, startHarness } from './harness.mjs';

const INSTRUCTIONS =
  'Varnoth \u2014 your local data plane. Expose datasets, semantic contracts, lineage, and the evidence-pack tool to agents.';

const TOOLS = [
  {
    name: 'ping',
    description: "Health check \u2014 returns 'pong' so an agent can verify connectivity.",
    inputSchema: { type: 'object', properties: {} },
  },
  {
    name: 'list_datasets',
    description:
      'List catalog datasets registered in Varnoth. Optionally filter by lake layer. Returns a JSON array.',
    inputSchema: {
      type: 'object',
      properties: {
        layer: {
          type: ['string', 'null'],
          description: 'Optional lake layer filter (raw / bronze / silver / gold / reporting).',
          default: null,
        },
        limit: {
          type: ['integer', 'null'],
          description: 'Optional max-rows. Defaults to 200; clamped to [1, 500].',
          default: null,
          format: 'int64',
        },
      },
    },
  },
  {
    name: 'describe_dataset',
    description:
      'Describe one catalog dataset by dataset_id. Returns the full catalog row + freshness metadata as JSON.',
    inputSchema: {
      type: 'object',
      properties: { dataset_id: { type: 'string', description: 'Varnoth dataset id (e.g. `ds_users`).' } },
      required: ['dataset_id'],
    },
  },
  {
    name: 'fetch_evidence_pack',
    description:
      'Fetch an evidence pack \u2014 a query-grounded subgraph of catalog datasets, schema, and pipelines \u2014 for use as LLM context. Returns the EvidencePack as JSON.',
    inputSchema: {
      type: 'object',
      properties: {
        query: {
          type: 'string',
          description: 'Natural-language query to ground the pack against\n(e.g. "monthly active users by region").',
        },
        max_nodes: {
          type: ['integer', 'null'],
          description: 'Optional cap on total nodes in the returned pack. Defaults to 48.',
          default: null,
          format: 'uint',
          minimum: 0,
        },
        workspace_id: {
          type: ['string', 'null'],
          description:
            'Workspace to search within. Defaults to "default" \u2014 the index is\nper-workspace, so omitting this is only correct in single-workspace\ninstalls.',
          default: null,
        },
        tags: {
          type: ['array', 'null'],
          description:
            'Optional metadata tag filter (\u00a73.3). When set, only docs that\ncarry **all** of these tags pass through cosine scoring. Tags\nare bare strings; conventions: `layer:gold`, `tier:platinum`,\n`owner:fin`. Empty list is treated as no filter.',
          default: null,
          items: { type: 'string' },
        },
      },
      required: ['query'],
    },
  },
];

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

// A raw request: { status, headers, body }.
function request(server, { method = 'POST', path = '/mcp', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: server.port, method, path, headers }, (res) => {
      let data = '';
      res.on('data', (chunk) => (data += chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(typeof body === 'string' ? body : JSON.stringify(body));
    req.end();
  });
}

const INITIALIZE = {
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
};

describe('MCP endpoint through the SDK client', () => {
  let server;
  let session;
  before(async () => {
    server = await startHarness(['3']);
    session = await connect(server);
  });
  after(async () => {
    await session?.client.close();
    await server?.stop();
  });

  test('initialize negotiates 2025-11-25 with tools only and the instructions', () => {
    assert.deepEqual(session.client.getServerCapabilities(), { tools: {} });
    assert.equal(session.client.getInstructions(), INSTRUCTIONS);
    assert.equal(session.transport.protocolVersion, '2025-11-25');
  });

  test('tools/list gives the tools with their exact descriptions and schemas', async () => {
    const { tools } = await session.client.listTools();
    assert.deepEqual(tools, TOOLS);
  });

  test('callTool table', async () => {
    const names = (list) => JSON.parse(list).map((d) => d.dataset_id);
    const cases = [
      { label: 'ping', name: 'ping', args: {}, check: (r) => assert.equal(text(r), 'pong') },
      {
        label: 'list_datasets newest first',
        name: 'list_datasets',
        args: {},
        check: (r) => assert.deepEqual(names(text(r)), ['ds_2', 'ds_1', 'ds_0', 'ds_Users']),
      },
      {
        label: 'list_datasets limit 0 clamps to 1',
        name: 'list_datasets',
        args: { limit: 0 },
        check: (r) => assert.deepEqual(names(text(r)), ['ds_2']),
      },
      {
        label: 'list_datasets layer without regard to case',
        name: 'list_datasets',
        args: { layer: ' GOLD ' },
        check: (r) => assert.deepEqual(names(text(r)), ['ds_2', 'ds_0']),
      },
      {
        label: 'list_datasets layer null is no filter',
        name: 'list_datasets',
        args: { layer: null, limit: null },
        check: (r) => assert.equal(names(text(r)).length, 4),
      },
      {
        label: 'describe_dataset found',
        name: 'describe_dataset',
        args: { dataset_id: 'ds_Users' },
        check: (r) => {
          assert.equal(r.isError, false);
          const row = JSON.parse(text(r));
          assert.equal(row.datasetId, 'ds_Users');
          assert.equal(row.layer, 'silver');
          assert.ok(text(r).startsWith('{\n  "'), 'pretty JSON');
        },
      },
      {
        label: 'describe_dataset is exact about case',
        name: 'describe_dataset',
        args: { dataset_id: 'DS_USERS' },
        check: (r) => {
          assert.equal(r.isError, true);
          assert.equal(text(r), "no catalog dataset with id 'DS_USERS'");
        },
      },
      {
        label: 'fetch_evidence_pack without an engine',
        name: 'fetch_evidence_pack',
        args: { query: 'users' },
        check: (r) => {
          const pack = JSON.parse(text(r));
          assert.deepEqual(Object.keys(pack).slice(0, 6), [
            'query', 'nodes', 'edges', 'pruned_schema_json', 'schema_summary', 'dropped_tables',
          ]);
          assert.equal(pack.pruned_schema_json, '');
          assert.ok(JSON.stringify(pack.nodes).includes('ds_Users'));
        },
      },
      {
        label: 'fetch_evidence_pack tags keep only datasets with all of them',
        name: 'fetch_evidence_pack',
        args: { query: 'users', tags: ['layer:gold'] },
        check: (r) => assert.ok(!text(r).includes('ds_Users')),
      },
    ];
    for (const c of cases) {
      const result = await session.client.callTool({ name: c.name, arguments: c.args });
      await test(c.label, () => c.check(result));
    }
  });

  test('a string limit is refused as invalid params', async () => {
    await assert.rejects(session.client.callTool({ name: 'list_datasets', arguments: { limit: '5' } }), (e) => {
      assert.equal(e.code, -32602);
      return true;
    });
  });

  test('two sessions are kept apart', async () => {
    const other = await connect(server);
    assert.notEqual(other.transport.sessionId, session.transport.sessionId);
    await other.transport.terminateSession();
    await other.client.close();
    assert.equal(text(await session.client.callTool({ name: 'ping', arguments: {} })), 'pong');
  });
});

describe('fetch_evidence_pack and the active engine', () => {
  test('an engine schema is pruned into the pack; a failing engine leaves it out without an error', async () => {
    const cases = [
      {
        engine: 'users',
        check: (pack) => {
          assert.match(pack.pruned_schema_json, /"users"/);
          // ds_0's undecodable sketch costs it its distinct counts, not its frequencies.
          assert.deepEqual(Object.keys(pack.column_sketches), ['users']);
          assert.deepEqual(pack.column_sketches.users.map((s) => s.column), ['user_id']);
          assert.deepEqual(Object.keys(pack.column_freqs).sort(), ['t0', 'users']);
        },
      },
      { engine: 'failing', check: (pack) => assert.equal(pack.pruned_schema_json, '') },
    ];
    for (const c of cases) {
      const server = await startHarness(['1', c.engine]);
      const { client } = await connect(server);
      try {
        const result = await client.callTool({ name: 'fetch_evidence_pack', arguments: { query: 'users status' } });
        assert.equal(result.isError, false, c.engine);
        c.check(JSON.parse(text(result)));
      } finally {
        await client.close();
        await server.stop();
      }
    }
  });
});

describe('MCP endpoint refusals over raw HTTP', () => {
  let server;
  before(async () => {
    server = await startHarness(['0']);
  });
  after(async () => server?.stop());

  const base = () => ({
    Authorization: `Bearer ${server.token}`,
    Accept: 'application/json, text/event-stream',
    'Content-Type': 'application/json',
  });
  const initialize = async (extra = {}) => request(server, { headers: { ...base(), ...extra }, body: INITIALIZE });
  const ping = (sessionId, extra = {}) =>
    request(server, {
      headers: { ...base(), 'Mcp-Session-Id': sessionId, 'MCP-Protocol-Version': '2025-11-25', ...extra },
      body: { jsonrpc: '2.0', id: 2, method: 'ping' },
    });

  test('Host, Origin and token checks', async () => {
    const foreignHost = await initialize({ Host: 'evil.example:80' });
    assert.equal(foreignHost.status, 403);
    assert.equal(foreignHost.body, 'Forbidden: Host header is not allowed');
    assert.equal((await initialize({ Origin: 'http://evil.example' })).status, 403);
    assert.equal((await initialize({ Origin: `http://localhost:${server.port}` })).status, 200);
    const missing = await request(server, { headers: { ...base(), Authorization: '' }, body: INITIALIZE });
    assert.equal(missing.status, 401);
    assert.match(missing.headers['www-authenticate'], /^Bearer/);
    assert.equal((await initialize({ Authorization: `Bearer ${server.token}x` })).status, 401);
  });

  test('paths, sessions and protocol version', async () => {
    assert.equal((await request(server, { path: '/other', headers: base(), body: INITIALIZE })).status, 404);
    assert.equal(
      (await request(server, { headers: base(), body: { jsonrpc: '2.0', id: 2, method: 'ping' } })).status,
      400,
    );
    assert.equal((await ping('0123456789abcdef0123456789abcdef')).status, 404);
    const sessionId = (await initialize()).headers['mcp-session-id'];
    assert.equal((await ping(sessionId)).status, 200);
    assert.equal((await ping(sessionId, { 'MCP-Protocol-Version': '1999-01-01' })).status, 400);
    const closed = await request(server, { method: 'DELETE', headers: { ...base(), 'Mcp-Session-Id': sessionId } });
    assert.equal(closed.status, 200);
    assert.equal((await ping(sessionId)).status, 404);
  });
});
