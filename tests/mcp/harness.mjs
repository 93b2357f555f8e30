// What both client tests share: the local service, an account folder of its
// own, and the vumo command line to compare a tool's answer with.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const vumoBin = process.env.VUMO_BIN || join(root, 'build', 'vumo');
export const PHONE = '+919876543210';
export const CODE = '123456';

// Starts the local service; resolves to its origin and the process.
export function startService(args) {
  const proc = spawn('python3', [join(root, 'devservice', 'vumo-devservice'), '--port', '0',
    '--quiet', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, failed) => {
    let seen = '';
    proc.stdout.setEncoding('utf8');
    proc.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = seen.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) done({ origin: m[1], proc });
    });
    proc.on('exit', (code) => failed(new Error(`the local service ended (${code}): ${seen}`)));
  });
}

// A folder of its own for the sign-in and the conversation.
export function account(origin, extra = {}) {
  const home = mkdtempSync(join(tmpdir(), 'vumo-mcp-'));
  const env = {
    PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home,
    VUMO_CONFIG_DIR: join(home, 'config'), VUMO_API: origin, ...extra,
  };
  return { home, env, configDir: env.VUMO_CONFIG_DIR };
}

// What `vumo <words>` prints, for comparison with a tool's text.
export function vumo(env, ...words) {
  const r = spawnSync(vumoBin, words, { env, encoding: 'utf8' });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

// What `vumo <words>` says when it fails, less its "vumo: ", with the next
// step a tool's error names instead of the terminal's.
export function failure(env, ...words) {
  const r = vumo(env, ...words);
  assert.equal(r.code, 1, r.err);
  assert.ok(r.err.startsWith('vumo: ') && r.err.endsWith('\n'), r.err);
  return r.err.slice('vumo: '.length, -1).replaceAll('run `vumo login`', 'call the sign_in tool');
}

export const text = (result) => {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
};

// The sign_in tool in its two steps for `acct`: the first sends a code and
// saves nothing, the second signs in. Resolves to the second's result.
export async function signInInTwoSteps(client, acct) {
  const sent = await client.callTool({ name: 'sign_in', arguments: { phone: '9876543210' } });
  assert.notEqual(sent.isError, true, text(sent));
  assert.match(text(sent), /code.*\+919876543210.*WhatsApp/s);
  assert.equal(existsSync(join(acct.configDir, 'credentials.json')), false);
  const done = await client.callTool({ name: 'sign_in', arguments: { phone: PHONE, code: CODE } });
  assert.notEqual(done.isError, true, text(done));
  assert.match(text(done), /Signed in as \+919876543210/);
  return done;
}

// Each listing tool shows what its command prints, with the reply as
// structured content.
export async function checkListings(client, env) {
  for (const [tool, words] of [['whoami', ['whoami']], ['list_devices', ['devices']],
    ['list_schedules', ['schedules']], ['list_skills', ['skills']],
    ['list_memory', ['memory', 'list']]]) {
    const r = await client.callTool({ name: tool, arguments: {} });
    assert.notEqual(r.isError, true, `${tool}: ${text(r)}`);
    assert.equal(text(r), vumo(env, ...words).out, tool);
    assert.deepEqual(r.structuredContent, JSON.parse(vumo(env, ...words, '--json').out), tool);
  }
}

// Records every message the server sends on `transport`, beside the
// client's own handling: what the server did, whatever the client shows.
export function recordInbound(transport) {
  const inbound = [];
  const deliver = transport.onmessage;
  transport.onmessage = (message, extra) => {
    inbound.push(message);
    deliver?.(message, extra);
  };
  return inbound;
}

// Records the requests the client sends on `transport`.
export function recordOutbound(transport) {
  const outbound = [];
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    outbound.push(message);
    return send(message, options);
  };
  return outbound;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Arguments that every tool takes, for the calls of the contract table.
export const ARGUMENTS = {
  whoami: {}, list_devices: {}, device_command: { command: 'turn on the hall light' },
  chat: { message: 'hello', new_thread: true }, list_schedules: {}, list_skills: {},
  list_memory: {}, add_memory: { kind: 'note', key: 'Gate', value: 'code 4711' },
  forget_memory: { id: '1' }, sign_in: { phone: PHONE, code: '000000' },
};

// A local service that answers every call with `status` and a JSON error,
// or 404 "no route" for all when no status is given.
export async function serviceFailing(status) {
  const args = ['--scripted'];
  if (status) {
    const routes = join(mkdtempSync(join(tmpdir(), 'vumo-routes-')), 'routes.json');
    writeFileSync(routes, JSON.stringify([
      { method: '*', path: '*', status, json: { error: 'the service broke' } }]));
    args.push('--routes', routes);
  }
  return startService(args);
}

// The contract an agent relies on, through `connect(env)` (the client of
// one revision, which validates structured content against each tool's
// output schema and throws on a mismatch): every tool's success carries
// structured content that fits; every failure names its kind.
export async function checkContract(connect, service) {
  const signedIn = account(service.origin);
  const s = await connect(signedIn.env);
  try {
    await signInInTwoSteps(s.client, signedIn);
    const seen = new Set();
    for (const [name, args] of Object.entries(ARGUMENTS)) {
      if (name === 'sign_in' || name === 'forget_memory') continue;
      const r = await s.client.callTool({ name, arguments: args });
      assert.notEqual(r.isError, true, `${name}: ${text(r)}`);
      assert.equal(typeof r.structuredContent, 'object', name);
      seen.add(name);
    }
    // forget_memory takes the id as list_memory gives it, a string, or with its #.
    for (const form of [(id) => id, (id) => String(id), (id) => `#${id}`]) {
      const added = await s.client.callTool({ name: 'add_memory',
        arguments: { kind: 'note', key: `k${seen.size}`, value: 'v' } });
      seen.add(`k${seen.size}`);
      const id = added.structuredContent.item.id;
      const r = await s.client.callTool({ name: 'forget_memory', arguments: { id: form(id) } });
      assert.notEqual(r.isError, true, `forget_memory ${form(id)}: ${text(r)}`);
      assert.deepEqual(r.structuredContent, { deleted: id });
    }
    const code = await s.client.callTool({ name: 'sign_in', arguments: { phone: PHONE } });
    assert.deepEqual(code.structuredContent, { step: 'code_sent', phone: PHONE });
    const wrong = await s.client.callTool({ name: 'sign_in', arguments: ARGUMENTS.sign_in });
    assert.equal(wrong.isError, true);
    assert.equal(wrong.structuredContent.error.kind, 'wrong_code');
    assert.match(text(wrong), /ask the user for the code again, or call sign_in without a code/);
    const blank = await s.client.callTool({ name: 'device_command', arguments: { command: ' ' } });
    assert.deepEqual(blank.structuredContent.error.kind, 'invalid_arguments');
    assert.match(text(blank), /^the command is empty/);
  } finally {
    await s.client.close();
  }

  // (condition, its environment, the kind and status every tool reports)
  const missing = await serviceFailing(0);
  const broken = await serviceFailing(500);
  try {
    const table = [
      ['not signed in', account(service.origin).env, 'not_signed_in', undefined],
      ['expired', account(service.origin, { VUMO_TOKEN: 'not-a-session' }).env,
        'session_expired', 401],
      ['404', account(missing.origin, { VUMO_TOKEN: 'tok' }).env, 'not_found', 404],
      ['500', account(broken.origin, { VUMO_TOKEN: 'tok' }).env, 'service_error', 500],
      ['unreachable', account('http://127.0.0.1:9', { VUMO_TOKEN: 'tok' }).env, 'unreachable',
        undefined],
    ];
    for (const [condition, env, kind, status] of table) {
      const c = await connect(env);
      try {
        for (const [name, args] of Object.entries(ARGUMENTS)) {
          // sign_in needs no sign-in, and its refusals are its own.
          if (name === 'sign_in' && (kind === 'not_signed_in' || kind === 'session_expired')) {
            continue;
          }
          const r = await c.client.callTool({ name, arguments: args });
          const what = `${name}, ${condition}: ${text(r)}`;
          assert.equal(r.isError, true, what);
          assert.equal(r.structuredContent.error.kind, kind, what);
          assert.equal(r.structuredContent.error.status, status, what);
          assert.ok(text(r).endsWith(r.structuredContent.error.message), what);
        }
      } finally {
        await c.client.close();
      }
    }
  } finally {
    missing.proc.kill();
    broken.proc.kill();
  }
}
