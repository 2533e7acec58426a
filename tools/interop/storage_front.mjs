// Puts the tenant's files into an independent S3-compatible store (s3rver): an HTTP front for
// tenantsim that copies every file a record points at into a bucket, and hands the CLI a
// SigV4 presigned GET URL of that store instead. Upload policies it answers with a browser POST
// policy of the store; before the next API write, each object the CLI posted there is passed on
// to tenantsim under tenantsim's own policy, so the attach that follows finds it. Everything
// else passes through unchanged.
//
// usage: node storage_front.mjs TENANTSIM_ORIGIN STORE_DIR STALE_HANDOUTS READY_FILE
// The first STALE_HANDOUTS URLs handed out for each file expired an hour ago (the store answers
// 403); later ones are valid for ten minutes.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import S3rver from 's3rver';

const [simOrigin, storeDir, staleHandouts, readyFile] = process.argv.slice(2);
const bucket = 'tenant-files';
// s3rver's built-in development credentials; nothing outside this loopback test uses them.
const accessKey = 'S3RVER';
const secretKey = 'S3RVER';
const region = 'us-east-1';
const stats = { rewritten: 0, stored: 0, staleHandedOut: 0, uploadsRelayed: 0, lastUploadSha256: '' };

const store = new S3rver({ address: '127.0.0.1', port: 0, silent: true, directory: storeDir,
  configureBuckets: [{ name: bucket }] });
const { port: storePort } = await store.run();
const storeHost = `127.0.0.1:${storePort}`;

const hmac = (key, text) => crypto.createHmac('sha256', key).update(text).digest();
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
const rfc3986 = (s) => encodeURIComponent(s).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);

// AWS Signature Version 4, query-string form, signing only the host header.
function presign(method, key, ttl, signedAt = new Date()) {
  const amzDate = signedAt.toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
  const day = amzDate.slice(0, 8);
  const scope = `${day}/${region}/s3/aws4_request`;
  const path = `/${bucket}/${key}`;
  const query = Object.entries({
    'X-Amz-Algorithm': 'AWS4-HMAC-SHA256',
    'X-Amz-Credential': `${accessKey}/${scope}`,
    'X-Amz-Date': amzDate,
    'X-Amz-Expires': String(ttl),
    'X-Amz-SignedHeaders': 'host',
  }).sort(([a], [b]) => (a < b ? -1 : 1)).map(([k, v]) => `${rfc3986(k)}=${rfc3986(v)}`).join('&');
  const canonical = [method, path, query, `host:${storeHost}\n`, 'host', 'UNSIGNED-PAYLOAD'].join('\n');
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
  return `http://${storeHost}${path}?${query}&X-Amz-Signature=${hmac(signingKey(day), toSign).toString('hex')}`;
}

function signingKey(day) {
  return hmac(hmac(hmac(hmac(`AWS4${secretKey}`, day), region), 's3'), 'aws4_request');
}

// A browser-based POST upload policy (SigV4) for one key, as S3 issues them.
function postPolicy(key) {
  const amzDate = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
  const credential = `${accessKey}/${amzDate.slice(0, 8)}/${region}/s3/aws4_request`;
  const policy = Buffer.from(JSON.stringify({
    expiration: new Date(Date.now() + 600 * 1000).toISOString(),
    conditions: [{ bucket }, { key }, { 'x-amz-algorithm': 'AWS4-HMAC-SHA256' },
      { 'x-amz-credential': credential }, { 'x-amz-date': amzDate }],
  })).toString('base64');
  return { url: `http://${storeHost}/${bucket}`, method: 'POST', headers: {}, fields: {
    key, policy, 'x-amz-algorithm': 'AWS4-HMAC-SHA256', 'x-amz-credential': credential,
    'x-amz-date': amzDate,
    'x-amz-signature': hmac(signingKey(amzDate.slice(0, 8)), policy).toString('hex') } };
}

const pending = new Map(); // object key -> tenantsim's own upload policy
async function relayUploads() {
  for (const [key, policy] of pending) {
    const object = await fetch(presign('GET', key, 60));
    if (!object.ok) continue; // not uploaded (yet)
    const bytes = Buffer.from(await object.arrayBuffer());
    const form = new FormData();
    for (const [name, value] of Object.entries(policy.fields)) form.append(name, value);
    form.append('file', new Blob([bytes]), 'upload');
    const answer = await fetch(policy.url, { method: policy.method || 'POST', headers: policy.headers, body: form });
    if (!answer.ok) throw new Error(`relay to tenantsim storage: ${answer.status}`);
    pending.delete(key);
    stats.uploadsRelayed += 1;
    stats.lastUploadSha256 = crypto.createHash('sha256').update(bytes).digest('hex');
  }
}

const copied = new Map(); // tenantsim file path -> object key
const handouts = new Map(); // tenantsim file path -> URLs handed out
async function intoStore(url) {
  const path = new URL(url).pathname;
  if (!copied.has(path)) {
    const answer = await fetch(url);
    if (!answer.ok) return null; // the CLI's own error paths handle a missing file
    const key = sha256(path);
    const put = await fetch(presign('PUT', key, 60), { method: 'PUT', body: Buffer.from(await answer.arrayBuffer()) });
    if (!put.ok) throw new Error(`store PUT ${put.status}: ${await put.text()}`);
    copied.set(path, key);
    stats.stored += 1;
  }
  stats.rewritten += 1;
  const handedOut = (handouts.get(path) ?? 0) + 1;
  handouts.set(path, handedOut);
  if (handedOut <= Number(staleHandouts)) {
    stats.staleHandedOut += 1;
    return presign('GET', copied.get(path), 60, new Date(Date.now() - 3600 * 1000));
  }
  return presign('GET', copied.get(path), 600);
}

async function rewrite(value) {
  if (Array.isArray(value)) return Promise.all(value.map(rewrite));
  if (value === null || typeof value !== 'object') return value;
  const out = {};
  for (const [k, v] of Object.entries(value)) {
    out[k] = k === 'url' && typeof v === 'string' && v.startsWith(simOrigin) ? ((await intoStore(v)) ?? v) : await rewrite(v);
  }
  return out;
}

const server = http.createServer(async (req, res) => {
  if (req.url === '/_interop/stats') {
    res.writeHead(200, { 'content-type': 'application/json' });
    return res.end(JSON.stringify(stats));
  }
  try {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    if (req.method !== 'GET') await relayUploads();
    const headers = { ...req.headers };
    delete headers.host;
    delete headers['content-length'];
    const answer = await fetch(`${simOrigin}${req.url}`, { method: req.method, headers,
      body: chunks.length ? Buffer.concat(chunks) : undefined, redirect: 'manual' });
    let body = Buffer.from(await answer.arrayBuffer());
    const type = answer.headers.get('content-type') ?? '';
    const presigned = answer.ok && new URL(req.url, simOrigin).pathname.endsWith('/presign');
    if (presigned) {
      const policy = JSON.parse(body.toString('utf8'));
      pending.set(policy.fields.key, policy);
      body = Buffer.from(JSON.stringify(postPolicy(policy.fields.key)));
    } else if (type.startsWith('application/json') && body.length)
      body = Buffer.from(JSON.stringify(await rewrite(JSON.parse(body.toString('utf8')))));
    const out = Object.fromEntries([...answer.headers].filter(([k]) => !['content-length', 'content-encoding', 'transfer-encoding'].includes(k)));
    res.writeHead(answer.status, { ...out, 'content-length': body.length });
    res.end(body);
  } catch (err) {
    res.writeHead(502, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ error: String(err) }));
  }
});
server.listen(0, '127.0.0.1', () =>
  fs.writeFileSync(readyFile, JSON.stringify({ origin: `http://127.0.0.1:${server.address().port}`, store: storeHost })));
