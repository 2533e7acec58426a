// An OTLP/HTTP JSON trace receiver that checks every payload against the OTLP protobuf schema
// as OpenTelemetry JS compiles it: the JSON is decoded into the schema's messages, encoded to
// protobuf and back, and must come out member for member as it went in (a misspelt or misplaced
// member is dropped by the schema and shows as a difference). Trace and span ids are hex in
// OTLP's JSON encoding, unlike protobuf's usual Base64 for bytes.
//
// usage: node otlp_receiver.cjs READY_FILE RESULTS_FILE
const fs = require('node:fs');
const http = require('node:http');
const root = require('@opentelemetry/otlp-transformer/build/src/generated/root');

const Request = root.opentelemetry.proto.collector.trace.v1.ExportTraceServiceRequest;
const [readyFile, resultsFile] = process.argv.slice(2);
const idMembers = new Set(['traceId', 'spanId', 'parentSpanId']);

function mapIds(value, convert) {
  if (Array.isArray(value)) return value.map((v) => mapIds(v, convert));
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.entries(value).map(([k, v]) =>
    [k, idMembers.has(k) && typeof v === 'string' ? convert(v) : mapIds(v, convert)]));
}

const isDefault = (v) => v === 0 || v === '0' || v === '' || v === false ||
  (Array.isArray(v) && v.length === 0);

// Where the round trip lost or changed something: proto3 leaves out default values, and a
// 64-bit integer may be a JSON number or a string.
function differences(sent, back, path, out) {
  if (Array.isArray(sent)) {
    if (!Array.isArray(back) || back.length !== sent.length) out.push(`${path}: array changed`);
    else sent.forEach((v, i) => differences(v, back[i], `${path}[${i}]`, out));
  } else if (sent !== null && typeof sent === 'object') {
    for (const [k, v] of Object.entries(sent)) {
      if (back && k in back) differences(v, back[k], `${path}.${k}`, out);
      else if (!isDefault(v)) out.push(`${path}.${k}: not in the OTLP schema here`);
    }
  } else if (String(sent) !== String(back)) {
    out.push(`${path}: ${JSON.stringify(sent)} came back as ${JSON.stringify(back)}`);
  }
}

function check(body) {
  const sent = JSON.parse(body);
  const asBase64 = mapIds(sent, (hex) => Buffer.from(hex, 'hex').toString('base64'));
  const message = Request.decode(Request.encode(Request.fromObject(asBase64)).finish());
  const back = mapIds(Request.toObject(message, { longs: String, enums: Number, bytes: String }),
    (b64) => Buffer.from(b64, 'base64').toString('hex'));
  const problems = [];
  const verified = Request.verify(message);
  if (verified) problems.push(`verify: ${verified}`);
  differences(sent, back, '$', problems);
  const spans = message.resourceSpans.flatMap((r) => r.scopeSpans.flatMap((s) => s.spans));
  for (const span of spans) {
    if (span.traceId.length !== 16) problems.push(`span ${span.name}: trace id is not 16 bytes`);
    if (span.spanId.length !== 8) problems.push(`span ${span.name}: span id is not 8 bytes`);
  }
  return { problems, spans: spans.map((s) => s.name) };
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    let result;
    if (req.method !== 'POST' || req.url !== '/v1/traces') {
      result = { problems: [`unexpected ${req.method} ${req.url}`], spans: [] };
    } else if (!(req.headers['content-type'] ?? '').startsWith('application/json')) {
      result = { problems: [`content type ${req.headers['content-type']}`], spans: [] };
    } else {
      try { result = check(Buffer.concat(chunks).toString('utf8')); }
      catch (err) { result = { problems: [`decode: ${err.message}`], spans: [] }; }
    }
    fs.appendFileSync(resultsFile, `${JSON.stringify(result)}\n`);
    const status = result.problems.length ? 400 : 200;
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(status === 200 ? '{}' : JSON.stringify({ message: result.problems.join('; ') }));
  });
});
server.listen(0, '127.0.0.1', () =>
  fs.writeFileSync(readyFile, JSON.stringify({ endpoint: `http://127.0.0.1:${server.address().port}` })));
