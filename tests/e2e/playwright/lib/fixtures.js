// Generated source trees, listings of what arrived, and the saved CSV report.
import fs from 'node:fs';
import path from 'node:path';

/** Writes `files` ({relative path: content}) under `root`; a key ending in "/" is an empty folder. */
export function writeTree(root, files) {
  for (const [rel, content] of Object.entries(files)) {
    const full = path.join(root, rel);
    if (rel.endsWith('/')) {
      fs.mkdirSync(full, { recursive: true });
      continue;
    }
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, content);
  }
}

/** `count` files spread over nested folders, enough to interrupt a copy midway. */
export function bulkTree(count) {
  const files = {};
  for (let i = 0; i < count; i++) {
    const group = `lot-${String(Math.floor(i / 100)).padStart(2, '0')}`;
    const sub = `partie-${i % 4}`;
    files[`${group}/${sub}/piece-${String(i).padStart(5, '0')}.txt`] = `pièce ${i}\n`.repeat(400);
  }
  return files;
}

/** Relative paths of every file and folder under `root` ("/"-separated, folders end with "/"). */
export function listTree(root) {
  const out = [];
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        out.push(`${rel}/`);
        walk(path.join(dir, entry.name), rel);
      } else {
        out.push(rel);
      }
    }
  };
  walk(root, '');
  return out.sort();
}

/** Same content for every file of `a` found in `b`; answers the files that differ or are missing. */
export function differences(a, b) {
  const wrong = [];
  for (const rel of listTree(a)) {
    if (rel.endsWith('/')) {
      if (!fs.existsSync(path.join(b, rel))) wrong.push(rel);
      continue;
    }
    const there = path.join(b, rel);
    if (!fs.existsSync(there) || !fs.readFileSync(there).equals(fs.readFileSync(path.join(a, rel)))) wrong.push(rel);
  }
  return wrong;
}

/**
 * Splits a ";"-separated CSV text whose fields are quoted only when needed
 * (inner quotes doubled); answers rows of fields.
 */
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ';') {
      row.push(field);
      field = '';
    } else if (c === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else field += c;
  }
  if (field !== '' || row.length) rows.push([...row, field]);
  return rows;
}
