// `vumo mcp` driven by the official client of the stateless revision
// (2026-07-28) over stdio, against the local service: discovery, the tool
// list and its cache hints, every tool, the two-step sign-in, progress,
// cancelling, and a burst of calls at once.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';

import {
  CODE, PHONE, account, checkContract, checkListings, failure, recordInbound, recordOutbound, signInInTwoSteps,
  sleep, startService, text, vumo,
  vumoBin,
} from './harness.mjs';

const MODERN = '2026-07-28';

async function connect(env, mode = { pin: MODERN }) {
  const transport = new StdioClientTransport({ command: vumoBin, args: ['mcp'], env,
    stderr: 'pipe' });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'vumo-tests', version: '2.0.0' },
    { versionNegotiation: { mode } });
  const outbound = recordOutbound(transport);
  await client.connect(transport);
  const inbound = recordInbound(transport);
  return { client, transport, inbound, outbound, stderr: () => stderr };
}

describe('vumo mcp on the stateless revision', () => {
  let service;
  let slow;
  let acct;
  let session;

  before(async () => {
    service = await startService(['--code', CODE, '--word-delay', '0.05']);
    const routes = join(mkdtempSync(join(tmpdir(), 'vumo-routes-')), 'routes.json');
    const devices = { devices: [{ name: 'Hall', online: true, relay_names: { 1: 'TV' },
      states: [true], tv: { volume: 7, muted: false } }] };
    writeFileSync(routes, JSON.stringify([
      { method: 'GET', path: '/v1/devices', json: devices, delay: 1 },
      { method: 'GET', path: '/v1/memory', json: { items: [] }, delay: 1 },
      { method: 'GET', path: '/v1/me', json: { phone: PHONE }, delay: 1 }]));
    slow = await startService(['--scripted', '--routes', routes]);
    acct = account(service.origin);
    session = await connect(acct.env);
  });

  after(async () => {
    await session?.client.close();
    service?.proc.kill();
    slow?.proc.kill();
    if (acct) rmSync(acct.home, { recursive: true, force: true });
  });

  test('discovery: the client settles on the stateless revision without initialize', async () => {
    assert.equal(session.client.getProtocolEra(), 'modern');
    assert.equal(session.client.getNegotiatedProtocolVersion(), MODERN);
    assert.equal(session.client.getServerVersion().name, 'vumo');
    assert.match(session.client.getInstructions(), /WhatsApp/);
    const found = await session.client.discover();
    assert.deepEqual(found.supportedVersions, [MODERN]);
    assert.equal(found.cacheScope, 'public');
    assert.ok(found.ttlMs > 0);
    assert.ok(!session.outbound.some((m) => m.method === 'initialize'));
  });

  test('auto negotiation also chooses the stateless revision', async () => {
    const auto = await connect(acct.env, 'auto');
    assert.equal(auto.client.getProtocolEra(), 'modern');
    await auto.client.close();
  });

  test('tools/list: the ten tools, with cache hints, every request naming its revision',
    async () => {
      const { tools } = await session.client.listTools({}, { cacheMode: 'bypass' });
      assert.deepEqual(tools.map((t) => t.name), ['whoami', 'list_devices', 'device_command',
        'chat', 'list_schedules', 'list_skills', 'list_memory', 'add_memory', 'forget_memory',
        'sign_in']);
      const listed = session.inbound.findLast((m) => m.result?.tools);
      assert.equal(listed.result.resultType, 'complete');
      assert.equal(listed.result.cacheScope, 'public');
      assert.equal(listed.result._meta['io.modelcontextprotocol/serverInfo'].name, 'vumo');
      const asked = session.outbound.findLast((m) => m.method === 'tools/list');
      assert.equal(asked.params._meta['io.modelcontextprotocol/protocolVersion'], MODERN);
    });

  test('before signing in, a tool says to call sign_in', async () => {
    const r = await session.client.callTool({ name: 'whoami', arguments: {} });
    assert.equal(r.isError, true);
    assert.equal(text(r), 'not signed in — call the sign_in tool');
    assert.equal(text(r), failure(acct.env, 'whoami'));
  });

  test('sign_in in two steps saves the sign-in as vumo login does', async () => {
    await signInInTwoSteps(session.client, acct);
    assert.equal(vumo(acct.env, 'whoami').code, 0);
  });

  test('every listing shows what its command prints, the reply as structured content',
    async () => {
      await checkListings(session.client, acct.env);
      const devices = await session.client.callTool({ name: 'list_devices', arguments: {} });
      assert.match(text(devices), /TV {2}volume 10, not muted/);
    });

  test('device_command and the memory tools change the account', async () => {
    const r = await session.client.callTool({ name: 'device_command',
      arguments: { command: 'turn on the hall light' } });
    assert.equal(text(r), 'Turned on Light in Hall.\n');
    const added = await session.client.callTool({ name: 'add_memory',
      arguments: { kind: 'note', key: 'Gate', value: 'code 4711' } });
    assert.notEqual(added.isError, true, text(added));
    const listed = await session.client.callTool({ name: 'list_memory', arguments: {} });
    const item = listed.structuredContent.items.find((i) => i.key === 'Gate');
    const forgot = await session.client.callTool({ name: 'forget_memory',
      arguments: { id: String(item.id) } });
    assert.notEqual(forgot.isError, true, text(forgot));
  });

  test('chat streams its reply as progress under the client\'s token', async () => {
    const progress = [];
    const r = await session.client.callTool({ name: 'chat',
      arguments: { message: 'hello', new_thread: true } },
    { onprogress: (p) => progress.push(p) });
    assert.notEqual(r.isError, true, text(r));
    assert.equal(r.structuredContent.error, '');
    assert.ok(progress.length > 2);
    assert.equal(progress.map((p) => p.message).join('').trim(), r.structuredContent.reply);
    const asked = session.outbound.findLast((m) => m.params?.name === 'chat');
    const token = asked.params._meta.progressToken;
    assert.ok(session.inbound.some((m) => m.method === 'notifications/progress' &&
      m.params.progressToken === token));
  });

  test('cancelling a chat: the server sends nothing more for it, and records what arrived',
    async () => {
      const abort = new AbortController();
      let deltas = 0;
      const call = session.client.callTool({ name: 'chat',
        arguments: { message: 'hello again', new_thread: true } }, {
        signal: abort.signal,
        onprogress: () => { if (++deltas === 3) abort.abort('the user changed their mind'); },
      }).catch(() => 'rejected');
      assert.equal(await call, 'rejected');
      const asked = session.outbound.findLast((m) => m.params?.name === 'chat');
      const cancelled = session.outbound.findLast((m) => m.method === 'notifications/cancelled');
      assert.equal(cancelled.params.requestId, asked.id);
      const seenAtCancel = session.inbound.length;
      let convo;
      for (let i = 0; i < 50; i++) {
        convo = JSON.parse(readFileSync(join(acct.configDir, 'conversation.json'), 'utf8'));
        if (convo.history.at(-2)?.content === 'hello again') break;
        await sleep(100);
      }
      assert.equal(convo.history.at(-2).content, 'hello again');
      assert.ok(convo.history.at(-1).content.length < 60, convo.history.at(-1).content);
      // The call has ended on the server's side: from now on nothing may come
      // for it. Before, only a progress already on its way; never a response.
      const ended = session.inbound.length;
      await sleep(300);
      const progress = (m) => m.method === 'notifications/progress';
      assert.equal(session.inbound.slice(ended).filter(progress).length, 0);
      assert.ok(session.inbound.slice(seenAtCancel, ended).filter(progress).length <= 2);
      assert.equal(session.inbound.filter((m) => m.id === asked.id).length, 0);
    });

  test('a burst of calls runs at once: about the time of one, not their sum', async () => {
    const burst = account(slow.origin, { VUMO_TOKEN: 'tok' });
    const b = await connect(burst.env);
    const started = Date.now();
    const results = await Promise.all(['list_devices', 'list_memory', 'whoami', 'list_devices',
      'list_memory', 'whoami'].map((name) => b.client.callTool({ name, arguments: {} })));
    const took = Date.now() - started;
    for (const r of results) assert.notEqual(r.isError, true, text(r));
    // Six calls of a second each: one after another they would take six.
    assert.ok(took < 3000, `the burst took ${took} ms`);
    assert.match(text(results[0]), /TV {2}volume 7, not muted/);
    await b.client.close();
    assert.equal(b.stderr(), '');
    rmSync(burst.home, { recursive: true, force: true });
  });

  // Last: it switches the home's devices and saves items on the shared account.
  test('every tool\'s result fits its output schema, and every failure names its kind',
    () => checkContract((env) => connect(env), service));
});
