// `vumo mcp` driven by the official MCP client over stdio, against the local
// service: every tool, the two-step sign-in, a ride quote and its
// confirmation, the chat's progress notifications and its cancellation, and
// the failures a model must be able to read.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import {
  CODE, PHONE, account, checkContract, checkListings, failure, recordInbound, signInInTwoSteps, sleep,
  startService, text, vumo, vumoBin,
} from './harness.mjs';

async function connect(env) {
  const transport = new StdioClientTransport({ command: vumoBin, args: ['mcp'], env,
    stderr: 'pipe' });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'vumo-tests', version: '1.0.0' });
  await client.connect(transport);
  const inbound = recordInbound(transport);
  await client.listTools();  // the client learns the output schemas it validates against
  return { client, transport, inbound, stderr: () => stderr };
}

describe('vumo mcp against the local service', () => {
  let service;
  let failing;
  let acct;
  let session;

  before(async () => {
    service = await startService(['--code', CODE, '--word-delay', '0.05']);
    const routes = join(mkdtempSync(join(tmpdir(), 'vumo-routes-')), 'routes.json');
    writeFileSync(routes, JSON.stringify([
      { method: '*', path: '*', status: 500, json: { error: 'the service broke' } }]));
    failing = await startService(['--scripted', '--routes', routes]);
    acct = account(service.origin);
    session = await connect(acct.env);
  });

  after(async () => {
    await session?.client.close();
    service?.proc.kill();
    failing?.proc.kill();
    if (acct) rmSync(acct.home, { recursive: true, force: true });
  });

  test('initialize: the server names itself and gives instructions', () => {
    assert.equal(session.client.getServerVersion().name, 'vumo');
    assert.deepEqual(session.client.getServerCapabilities().tools, {});
    assert.match(session.client.getInstructions(), /WhatsApp/);
    assert.match(session.client.getInstructions(), /explicit yes/);
  });

  test('tools/list offers the ten tools, no logout and no install-skill', async () => {
    const { tools } = await session.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['whoami', 'list_devices', 'device_command',
      'chat', 'list_schedules', 'list_skills', 'list_memory', 'add_memory', 'forget_memory',
      'sign_in']);
    const chat = tools.find((t) => t.name === 'chat');
    assert.deepEqual(chat.outputSchema.anyOf[0].required,
      ['error', 'reply', 'thread_id', 'tool_results', 'tools']);
    assert.ok(tools.every((t) => t.outputSchema?.type === 'object'));
  });

  test('before signing in, a tool says so as an error result', async () => {
    const r = await session.client.callTool({ name: 'whoami', arguments: {} });
    assert.equal(r.isError, true);
    assert.match(text(r), /^not signed in/);
    assert.equal(text(r), failure(acct.env, 'whoami'));
  });

  test('sign_in in two steps saves the sign-in as vumo login does', async () => {
    await signInInTwoSteps(session.client, acct);
    const saved = JSON.parse(readFileSync(join(acct.configDir, 'credentials.json'), 'utf8'));
    assert.equal(saved.phone, PHONE);
    assert.equal(saved.api, service.origin);
    assert.equal(vumo(acct.env, 'whoami').code, 0);
  });

  test('the listings show what the commands print, with the reply as structured content',
    () => checkListings(session.client, acct.env));

  test('device_command switches a relay that list_devices then shows', async () => {
    const hallLight = async () => {
      const r = await session.client.callTool({ name: 'list_devices', arguments: {} });
      const hall = r.structuredContent.devices.find((b) => b.name === 'Hall');
      const [n] = Object.entries(hall.relay_names).find(([, name]) => name === 'Light');
      return hall.states[Number(n) - 1];
    };
    assert.equal(await hallLight(), false);
    const r = await session.client.callTool({ name: 'device_command',
      arguments: { command: 'turn on the hall light' } });
    assert.notEqual(r.isError, true, text(r));
    assert.equal(text(r), 'Turned on Light in Hall.\n');
    assert.equal(await hallLight(), true);
  });

  test('memory: add, list and forget', async () => {
    const added = await session.client.callTool({ name: 'add_memory',
      arguments: { kind: 'place', key: 'Gym', value: '5th Cross, Indiranagar' } });
    assert.notEqual(added.isError, true, text(added));
    const listed = await session.client.callTool({ name: 'list_memory', arguments: {} });
    const item = listed.structuredContent.items.find((i) => i.key === 'Gym');
    assert.ok(item, text(listed));
    assert.match(text(listed), new RegExp(`#${item.id}\\s+place\\s+Gym\\s+5th Cross`));
    const forgot = await session.client.callTool({ name: 'forget_memory',
      arguments: { id: String(item.id) } });
    assert.notEqual(forgot.isError, true, text(forgot));
    const again = await session.client.callTool({ name: 'list_memory', arguments: {} });
    assert.doesNotMatch(text(again), /Gym/);
  });

  test('chat: a ride quote streams as progress, and the confirmation books it', async () => {
    for (const [key, value] of [['Home', '12 Main Rd, HSR Layout'], ['Office', 'MG Road']]) {
      const r = await session.client.callTool({ name: 'add_memory',
        arguments: { kind: 'place', key, value } });
      assert.notEqual(r.isError, true, text(r));
    }
    const progress = [];
    const quote = await session.client.callTool({ name: 'chat',
      arguments: { message: 'book a bike from home to office', new_thread: true } },
    undefined, { onprogress: (p) => progress.push(p) });
    assert.notEqual(quote.isError, true, text(quote));
    // The client has checked structuredContent against the output schema.
    const result = quote.structuredContent;
    assert.deepEqual(result.tools, ['ride_quote']);
    assert.match(result.reply, /Shall I book it\?$/);
    assert.equal(result.error, '');
    assert.ok(result.thread_id > 0);
    assert.ok(text(quote).includes(result.reply));
    assert.equal(progress[0].message, '[ride_quote]');
    assert.equal(progress.slice(1).map((p) => p.message).join('').trim(), result.reply);
    for (let i = 1; i < progress.length; i++) assert.ok(progress[i].progress > progress[i - 1].progress);

    const booked = await session.client.callTool({ name: 'chat',
      arguments: { message: 'yes, book it' } });
    assert.notEqual(booked.isError, true, text(booked));
    assert.deepEqual(booked.structuredContent.tools, ['ride_book']);
    assert.equal(booked.structuredContent.thread_id, result.thread_id);
    assert.match(booked.structuredContent.reply, /^Booked/);
    const convo = JSON.parse(readFileSync(join(acct.configDir, 'conversation.json'), 'utf8'));
    assert.equal(convo.thread_id, result.thread_id);
  });

  test('cancelling a chat mid-stream stops it, and the conversation holds what arrived',
    async () => {
      const abort = new AbortController();
      const seenBefore = session.inbound.length;
      let deltas = 0;
      const call = session.client.callTool({ name: 'chat',
        arguments: { message: 'hello', new_thread: true } }, undefined, {
        signal: abort.signal,
        onprogress: () => { if (++deltas === 3) abort.abort('the user changed their mind'); },
      });
      await assert.rejects(call);
      // The client rejects on abort whatever the server does: what counts
      // is that the server sent no response for the call (this SDK uses
      // the request id as the progress token).
      const token = session.inbound.slice(seenBefore)
        .find((m) => m.method === 'notifications/progress')?.params.progressToken;
      assert.notEqual(token, undefined);
      // The server is free again at once, and the exchange was recorded.
      const pong = await session.client.ping();
      assert.deepEqual(pong, {});
      let convo;
      for (let i = 0; i < 50; i++) {
        convo = JSON.parse(readFileSync(join(acct.configDir, 'conversation.json'), 'utf8'));
        if (convo.history.at(-2)?.content === 'hello') break;
        await new Promise((r) => setTimeout(r, 100));
      }
      const [asked, answered] = convo.history.slice(-2);
      assert.deepEqual(asked, { role: 'user', content: 'hello' });
      assert.match(answered.content, /^Hello!/);
      assert.ok(answered.content.length < 60, answered.content);
      await sleep(300);
      assert.equal(session.inbound.filter((m) => m.id === token).length, 0);
    });

  test('a ping is answered while a chat streams', async () => {
    const call = session.client.callTool({ name: 'chat',
      arguments: { message: 'hello', new_thread: true } });
    const started = Date.now();
    await session.client.ping();
    const pinged = Date.now() - started;
    const r = await call;
    assert.notEqual(r.isError, true, text(r));
    assert.ok(pinged < (Date.now() - started) / 2, `ping after ${pinged} ms`);
  });

  test('a vumo logout elsewhere takes effect on the next call', async () => {
    assert.equal(vumo(acct.env, 'logout').code, 0);
    const r = await session.client.callTool({ name: 'list_devices', arguments: {} });
    assert.equal(r.isError, true);
    assert.match(text(r), /^not signed in/);
    assert.equal(text(r), failure(acct.env, 'devices'));
  });

  test('every tool\'s result fits its output schema, and every failure names its kind',
    () => checkContract(connect, service));

  test('a reply too large for a line is an error result, and the session lives on',
    async () => {
      // 7 MiB of reply, which as text beside its JSON passes the 10 MiB a
      // line this client reads: sent whole, it would close the session.
      const routes = join(mkdtempSync(join(tmpdir(), 'vumo-routes-')), 'routes.json');
      writeFileSync(routes, JSON.stringify([
        { method: 'GET', path: '/v1/me', json: { phone: PHONE, pad: 'x'.repeat(7 * 1024 * 1024) } },
        { method: 'GET', path: '/v1/devices', json: { devices: [] } }]));
      const large = await startService(['--scripted', '--routes', routes]);
      const largeEnv = account(large.origin, { VUMO_TOKEN: 'tok' }).env;
      const s = await connect(largeEnv);
      try {
        const r = await s.client.callTool({ name: 'whoami', arguments: {} });
        assert.equal(r.isError, true);
        assert.match(text(r), /^the reply is 7\.3 MB, too large to pass on: .*`vumo whoami --json` shows it whole$/);
        const d = await s.client.callTool({ name: 'list_devices', arguments: {} });
        assert.notEqual(d.isError, true, text(d));
        assert.deepEqual(d.structuredContent, { devices: [] });
      } finally {
        await s.client.close();
        large.proc.kill();
      }
    });

  test('an expired session and a failing service are error results', async () => {
    const expiredEnv = account(service.origin, { VUMO_TOKEN: 'not-a-session' }).env;
    const expired = await connect(expiredEnv);
    const r = await expired.client.callTool({ name: 'whoami', arguments: {} });
    assert.equal(r.isError, true);
    assert.match(text(r), /^session expired/);
    assert.equal(text(r), failure(expiredEnv, 'whoami'));
    await expired.client.close();

    const brokenEnv = account(failing.origin, { VUMO_TOKEN: 'tok' }).env;
    const broken = await connect(brokenEnv);
    const d = await broken.client.callTool({ name: 'list_devices', arguments: {} });
    assert.equal(d.isError, true);
    assert.match(text(d), /500 the service broke/);
    assert.equal(text(d), failure(brokenEnv, 'devices'));
    const c = await broken.client.callTool({ name: 'chat', arguments: { message: 'hi' } });
    assert.equal(c.isError, true);
    assert.match(text(c), /^chat: 500 /);
    await broken.client.close();
    assert.equal(broken.stderr(), '');
  });
});
