// Driver for the reference room-load bench (load.mjs), speaking the Padlark room
// protocol, so that the same Node load client drives both the reference server
// and ours. Copy it into that bench's drivers/ folder, then for example:
//
//   node run-matrix.mjs --driver padlark --pairs 50,200,500 --reps 3 --workers 4 \
//     --server-cmd "<build>/bench/rooms_load/rooms_load --serve {port} --server-threads 2"
//
// The service started by `rooms_load --serve` checks session tokens with the key
// "bench-session-key" (override with PADLARK_BENCH_SESSION_KEY).
import { createHmac } from 'node:crypto';
import WebSocket from 'ws';

export const name = 'padlark';

const chatHead = '{"ev":"chat",';
const seqKey = ',"seq":';
const textKey = ',"text":';

const key = process.env.PADLARK_BENCH_SESSION_KEY ?? 'bench-session-key';

function b64url(buf) {
  return Buffer.from(buf).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function token(user) {
  const body = b64url(JSON.stringify({ v: 1, u: user, exp: Math.floor(Date.now() / 1000) + 3600 }));
  return `${body}.${b64url(createHmac('sha256', key).update(body).digest())}`;
}

export async function seat(url, { pair, role }) {
  const user = `${pair}${role}`;
  const ws = new WebSocket(`${url.replace(/\/$/, '')}/rooms`, { perMessageDeflate: false });
  ws.binaryType = 'nodebuffer';
  let chatCb = () => {};
  let waiter = null;
  let lastSeq = 0;
  ws.on('message', (data) => {
    const f = typeof data === 'string' ? data : data.toString();
    // A chat, the frame that matters for speed, is read without a document: the
    // service writes {"ev":"chat","room":..,"seq":N,"sender":..,"text":<JSON string>}
    // with the text last, so only that string literal is decoded.
    if (f.startsWith(chatHead)) {
      const s = f.indexOf(seqKey);
      const t = f.indexOf(textKey, s);
      if (s > 0 && t > 0) {
        const seq = parseInt(f.slice(s + seqKey.length, f.indexOf(',', s + seqKey.length)), 10);
        if (seq > lastSeq) lastSeq = seq;
        chatCb(JSON.parse(f.slice(t + textKey.length, -1)));
        return;
      }
    }
    const ev = JSON.parse(f);
    if (ev.ev === 'chat') {
      if (ev.seq > lastSeq) lastSeq = ev.seq;
      chatCb(ev.text);
    } else if (waiter && waiter.names.includes(ev.ev)) {
      const w = waiter;
      waiter = null;
      w.resolve(ev);
    }
  });
  const next = (...names) => new Promise((resolve, reject) => {
    waiter = { names, resolve };
    setTimeout(() => reject(new Error(`timeout waiting for ${names}`)), 30000).unref();
  });
  const call = (frame, ...names) => { const p = next(...names); ws.send(JSON.stringify(frame)); return p; };

  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  const done = await call({ op: 'connect', user, token: token(user) }, 'connect_done');
  if (done.result !== 0) throw new Error(`connect refused: ${done.result}`);
  const properties = { pair };
  let joined = await call({ op: 'join_props', properties }, 'join_room_done');
  if (joined.result !== 0) {
    const created = await call({ op: 'create_room', name: `${user}room`, owner: user, max_users: 2, properties, cleanup: 20 },
      'create_room_done');
    if (created.result !== 0) throw new Error(`create refused: ${created.result}`);
    joined = await call({ op: 'join_props', properties }, 'join_room_done');
  }
  if (joined.result !== 0) throw new Error(`join failed: ${joined.result}`);
  const roomId = joined.room.id;
  const sub = await call({ op: 'subscribe', room: roomId }, 'subscribe_done');
  if (sub.result !== 0) throw new Error(`subscribe failed: ${sub.result}`);
  return {
    roomId,
    send(text) { ws.send(`{"op":"chat","text":${JSON.stringify(text)},"ack":${lastSeq}}`); },
    onChat(cb) { chatCb = cb; },
    async close() {
      try { ws.send(JSON.stringify({ op: 'disconnect' })); } catch { /* closed already */ }
      await Promise.race([new Promise((r) => ws.once('close', r)), new Promise((r) => setTimeout(r, 5000))]);
    },
  };
}
