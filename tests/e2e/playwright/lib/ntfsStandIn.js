// The stand-in `powershell` of the tests, first on the program's PATH, and the
// scan records it prints for each root.
import fs from 'node:fs';
import path from 'node:path';
import { scanTree } from './ntfsFixture.js';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', '..', '..');
const STAND_IN_DIR = path.join(ROOT, 'tests', 'support', 'ntfs');

/** PATH with the stand-in first, and where it finds its records. */
export function standInEnv(work) {
  return {
    PATH: `${STAND_IN_DIR}:${process.env.PATH}`,
    OZ_NTFS_SCAN_FIXTURE: path.join(work, 'ntfs-scan.json'),
  };
}

/** Makes the stand-in print the rights `acl` for the root `root`. */
export function writeScanFixture(work, root, acl) {
  const file = path.join(work, 'ntfs-scan.json');
  const all = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  all[root] = scanTree(root, acl);
  fs.writeFileSync(file, JSON.stringify(all));
}
