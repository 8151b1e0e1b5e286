// Load driver for the Padlark backend, for the shared backend load shape
// (load.mjs of the backend-load peer: signup, insert, login, find, update).
//
// Every request is signed with the app's key pair as the game signs it:
// X-Padlark-Signature = HMAC-SHA256(secretKey, "POST\n" + path + "\n" + ts + "\n" + nonce + "\n" + session + "\n" + body)
// with a fresh random nonce per request (X-Padlark-Nonce).
// Documents of the shape live in the record collections of the signed-up users
// (document i in the collection of user i mod U, written with that user's
// session), so insert and update go through the same ownership check as the game.
//
// --driver-opt keys: apiKey, secretKey (default: the development pair of
// config/padlark.toml), database (default "player"), login ("password", the
// default, or "renew": the login phase renews the user's session instead, the
// returning player's path, without a password), urls (several backend processes
// on one store: base URLs joined by "+"; each request goes to the next one in
// turn instead of to --url).
import { createHmac, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { makeClient } from '../http.mjs';
import { userName, userPassword, docName, docFields } from '../shape.mjs';

export const name = 'padlark';

function devKey(key) {
  // The development key pair lives in config/padlark.toml; PADLARK_CONFIG points at it.
  try {
    const path = process.env.PADLARK_CONFIG;
    if (!path) return null;
    const m = readFileSync(path, 'utf8').match(new RegExp(`^${key}\\s*=\\s*"([0-9a-f]{64})"`, 'm'));
    return m ? m[1] : null;
  } catch { return null; }
}

export function options(opts = {}) {
  const apiKey = opts.apiKey ?? devKey('apiKey');
  const secretKey = opts.secretKey ?? devKey('secretKey');
  if (!apiKey || !secretKey) throw new Error('padlark driver: give apiKey/secretKey or set PADLARK_CONFIG');
  // One pool per process, as large as a worker's lanes could need.
  const spread = opts.urls ? String(opts.urls).split('+').map((u) => makeClient(u, { conns: 64 })) : null;
  return { apiKey, secretKey, database: opts.database ?? 'player', login: opts.login ?? 'password', spread, turn: 0 };
}

function fail(what, r) {
  return new Error(`${what}: HTTP ${r.status} ${String(r.text).slice(0, 160)}`);
}

async function call(client, ctx, path, body, session) {
  const text = JSON.stringify(body);
  const ts = String(Math.floor(Date.now() / 1000));
  const nonce = randomBytes(16).toString('base64url');
  const sig = createHmac('sha256', ctx.secretKey).update(`POST\n${path}\n${ts}\n${nonce}\n${session ?? ''}\n${text}`).digest('hex');
  const headers = { 'x-padlark-api-key': ctx.apiKey, 'x-padlark-timestamp': ts, 'x-padlark-nonce': nonce, 'x-padlark-signature': sig };
  if (session) headers['x-padlark-session'] = session;
  const to = ctx.spread ? ctx.spread[ctx.turn++ % ctx.spread.length] : client;
  return to.json('POST', path, { headers, body: text });
}

function owner(i, state) {
  const s = state.signup;
  if (!s || s.length === 0) throw new Error('no signed-up users');
  const k = i % s.length;
  return { name: userName(k), token: s[k]?.token };
}

export async function prepare(client, ctx) {
  const r = await call(client, ctx, '/v1/health', {});
  if (r.status !== 200) throw fail('health', r);
  return { health: r.body };
}

export const ops = {
  async signup(client, ctx, i) {
    const r = await call(client, ctx, '/v1/user/create',
      { name: userName(i), password: userPassword(i), email: `${userName(i)}@bench.test` });
    if (r.status !== 200 || !r.body?.session) throw fail('signup', r);
    return { token: r.body.session, id: r.body.name };
  },

  async insert(client, ctx, i, state) {
    const o = owner(i, state);
    const r = await call(client, ctx, '/v1/storage/insert',
      { database: ctx.database, collection: o.name, document: { name: docName(i), ...docFields(i) } }, o.token);
    const id = r.body?.documents?.[0]?.id;
    if (r.status !== 200 || !id) throw fail('insert', r);
    return id;
  },

  async login(client, ctx, i, state) {
    if (ctx.login === 'renew') {
      const token = state.signup?.[i]?.token;
      const r = await call(client, ctx, '/v1/session/renew', {}, token);
      if (r.status !== 200 || !r.body?.session) throw fail('renew', r);
      return;
    }
    const r = await call(client, ctx, '/v1/user/authenticate', { name: userName(i), password: userPassword(i) });
    if (r.status !== 200 || !r.body?.session) throw fail('login', r);
  },

  async find(client, ctx, i, state) {
    const o = owner(i, state);
    const r = await call(client, ctx, '/v1/storage/find',
      { database: ctx.database, collection: o.name, key: 'name', value: docName(i) }, o.token);
    const docs = r.body?.documents;
    if (r.status !== 200 || !Array.isArray(docs)) throw fail('find', r);
    if (docs.length !== 1 || JSON.parse(docs[0].json).name !== docName(i)) {
      throw new Error(`find ${docName(i)}: ${docs.length} results`);
    }
  },

  async update(client, ctx, i, state, rnd) {
    const id = state.insert?.[i];
    if (!id) throw new Error(`update: no id for doc ${i}`);
    const o = owner(i, state);
    const r = await call(client, ctx, '/v1/storage/merge',
      { database: ctx.database, collection: o.name, id, keys: { score: rnd(1_000_000), coins: rnd(1_000_000) } }, o.token);
    if (r.status !== 200 || !r.body?.ok) throw fail('update', r);
  },
};
