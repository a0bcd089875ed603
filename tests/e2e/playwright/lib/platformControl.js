// The demo platform's run-time switches (POST /__control) and what it recorded.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

/** Sends a JSON change to the control endpoint of the platform serving `data`. */
export function control(data, change) {
  const body = JSON.stringify(change);
  return new Promise((resolve, reject) => {
    const req = https.request(
      {
        host: '127.0.0.1',
        port: 443,
        path: '/__control',
        method: 'POST',
        ca: fs.readFileSync(path.join(data, 'ca.pem')),
        headers: {
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
          'X-Control-Secret': fs.readFileSync(path.join(data, 'control.secret'), 'utf8').trim(),
        },
      },
      (res) => {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => (res.statusCode === 200 ? resolve(text) : reject(new Error(`control ${res.statusCode}: ${text}`))));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

/**
 * The rights requests the platform accepted, each as its folder (relative to
 * `under`, "" for `under` itself), its target and its flags; requests for
 * folders outside `under` are left out.
 */
export function recordedRights(data, under) {
  const file = path.join(data, 'rights.jsonl');
  if (!fs.existsSync(file)) return [];
  const folders = JSON.parse(fs.readFileSync(path.join(data, 'folders.json'), 'utf8'));
  const out = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const r = JSON.parse(line);
    const dir = folders[String(r.folder_id)];
    if (!dir) continue;
    const rel = path.relative(under, dir);
    if (rel.startsWith('..') || path.isAbsolute(rel)) continue;
    out.push({ folder: rel.split(path.sep).join('/'), target: String(r.target_id), write: r.write === true, read: r.read === true });
  }
  return out;
}
