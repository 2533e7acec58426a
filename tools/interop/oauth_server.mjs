// An independent OAuth authorization server (oidc-provider) on one HTTPS origin with a thin
// resource-server front for tenantsim: the CLI treats its host as both issuer and API, so both
// must share an origin. Bearer tokens are checked against the provider's own token store, then
// the request goes on to tenantsim under tenantsim's static token.
//
// usage: node oauth_server.mjs TLS_DIR TENANTSIM_ORIGIN TENANTSIM_TOKEN READY_FILE
import fs from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import Provider from 'oidc-provider';

const [tlsDir, simOrigin, simToken, readyFile] = process.argv.slice(2);
const scopes = 'library:read library:write users:read users:write tasks:read tasks:write';
const stats = { authorizationCodeGrants: 0, refreshGrants: 0, revocations: 0, apiAccepted: 0, apiRejected: 0 };

const server = https.createServer({
  key: fs.readFileSync(`${tlsDir}/server.key`),
  cert: fs.readFileSync(`${tlsDir}/server.pem`),
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const issuer = `https://127.0.0.1:${server.address().port}`;
const resource = `${issuer}/api/v3`;

const provider = new Provider(issuer, {
  clients: [],
  cookies: { keys: ['interop-only-cookie-key'] },
  scopes: ['openid', 'offline_access', ...scopes.split(' ')],
  features: {
    devInteractions: { enabled: true },
    registration: { enabled: true },
    revocation: { enabled: true },
    resourceIndicators: {
      enabled: true,
      defaultResource: () => resource,
      useGrantedResource: () => true,
      getResourceServerInfo: (_ctx, indicator) => {
        if (indicator !== resource) throw new Provider.errors.InvalidTarget();
        return { scope: scopes, audience: resource, accessTokenFormat: 'opaque', accessTokenTTL: 5 };
      },
    },
  },
  // Every client that registered for refresh tokens gets one, without asking for offline_access.
  issueRefreshToken: async (_ctx, client) => client.grantTypeAllowed('refresh_token'),
  findAccount: async (_ctx, id) => ({ accountId: id, claims: async () => ({ sub: id }) }),
  pkce: { required: () => true },
});
provider.on('grant.success', (ctx) => {
  const grant = ctx.oidc.params.grant_type;
  if (grant === 'authorization_code') stats.authorizationCodeGrants += 1;
  if (grant === 'refresh_token') stats.refreshGrants += 1;
});
provider.on('grant.error', (_ctx, err) => console.error('grant.error', err.message, err.error_description ?? ''));
provider.on('authorization.error', (_ctx, err) => console.error('authorization.error', err.message, err.error_description ?? ''));
provider.on('registration_create.error', (_ctx, err) => console.error('registration.error', err.message, err.error_description ?? ''));
// Revoking a refresh token revokes its whole grant.
provider.on('grant.revoked', () => { stats.revocations += 1; });
provider.on('revocation.error', (_ctx, err) => console.error('revocation.error', err.message));
const providerCallback = provider.callback();

function sendJSON(res, status, body, headers = {}) {
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(JSON.stringify(body));
}

async function forwardToTenant(req, res) {
  const bearer = /^Bearer (.+)$/i.exec(req.headers.authorization ?? '')?.[1];
  const token = bearer && (await provider.AccessToken.find(bearer));
  if (!token || token.isExpired || token.aud !== resource) {
    stats.apiRejected += 1;
    const metadata = `${issuer}/.well-known/oauth-protected-resource/api/v3`;
    return sendJSON(res, 401, { error: 'invalid_token' },
      { 'www-authenticate': `Bearer error="invalid_token", resource_metadata="${metadata}"` });
  }
  stats.apiAccepted += 1;
  const headers = { ...req.headers, authorization: `Bearer ${simToken}` };
  delete headers.host;
  const upstream = http.request(`${simOrigin}${req.url}`, { method: req.method, headers }, (answer) => {
    res.writeHead(answer.statusCode, answer.headers);
    answer.pipe(res);
  });
  upstream.on('error', (err) => sendJSON(res, 502, { error: String(err) }));
  req.pipe(upstream);
}

server.on('request', (req, res) => {
  const path = req.url.split('?')[0];
  if (path === '/.well-known/oauth-protected-resource/api/v3')
    return sendJSON(res, 200, { resource, authorization_servers: [issuer], bearer_methods_supported: ['header'] });
  if (path === '/_interop/stats') return sendJSON(res, 200, stats);
  if (path.startsWith('/api/')) return forwardToTenant(req, res).catch((err) => sendJSON(res, 500, { error: String(err) }));
  return providerCallback(req, res);
});

fs.writeFileSync(readyFile, JSON.stringify({ issuer }));
