// A loopback HTTPS stand-in for Microsoft Graph, with the demo platform's
// certificate (the program trusts its CA through AV_CA_BUNDLE): two pages of
// SharePoint sites, their libraries, and what the repairs ask.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

/** Starts it on a free port; answers { server, base } where base ends in "/v1.0". */
export async function startGraph({ data }) {
  let base = '';
  const answers = () => ({
    '/v1.0/sites/root/drives': { value: [{ id: 'od-1', driveType: 'business' }, { id: 'root-lib', driveType: 'documentLibrary', name: 'Documents' }] },
    '/v1.0/sites': {
      value: [{ id: 's1', displayName: 'Accueil', webUrl: 'https://contoso.example/' }],
      '@odata.nextLink': `${base}/sites-page-2`,
    },
    '/v1.0/sites-page-2': { value: [{ id: 's2', displayName: 'RH', webUrl: 'https://contoso.example/sites/rh' }] },
    '/v1.0/sites/s1/drives': {
      value: [{ id: 'root-lib', name: 'Documents', driveType: 'documentLibrary', webUrl: 'https://contoso.example/Shared%20Documents' }],
    },
    '/v1.0/sites/s2/drives': {
      value: [{ id: 'lib-rh', name: 'Paie et contrats', driveType: 'documentLibrary', webUrl: 'https://contoso.example/sites/rh/Paie' }],
    },
    '/v1.0/drives/lib-rh': {
      id: 'lib-rh',
      name: 'Paie et contrats',
      driveType: 'documentLibrary',
      webUrl: 'https://contoso.example/sites/rh/Paie',
      parentReference: { siteId: 's2' },
    },
    '/v1.0/sites/contoso.example:/sites/rh:': { id: 's2', displayName: 'RH', webUrl: 'https://contoso.example/sites/rh' },
  });
  const server = https.createServer(
    { cert: fs.readFileSync(path.join(data, 'server.pem')), key: fs.readFileSync(path.join(data, 'server.key')) },
    (req, res) => {
      const answer = answers()[decodeURIComponent(new URL(req.url, 'https://x').pathname)];
      res.writeHead(answer ? 200 : 404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(answer ?? { error: { code: 'itemNotFound' } }));
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `https://127.0.0.1:${server.address().port}/v1.0`;
  return { server, base };
}
