// The tests' stand-in `powershell` (tests/support/ntfs), first on the
// program's PATH, and the scan records it prints for each root.
import fs from 'node:fs';
import path from 'node:path';
import { scanTree } from './ntfsFixture.js';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', '..', '..');
const STAND_IN_DIR = path.join(ROOT, 'tests', 'support', 'ntfs');

const mapFile = (work) => path.join(work, 'ntfs-fixtures.json');

/** PATH with the stand-in first, and the file that tells it what to print per root. */
export function standInEnv(work) {
  return {
    PATH: `${STAND_IN_DIR}:${process.env.PATH}`,
    OZ_FAKE_NTFS: mapFile(work),
  };
}

/** Makes the stand-in print the rights `acl` for the root `root`, as the scan script would. */
export function writeScanFixture(work, root, acl) {
  const index = fs.existsSync(mapFile(work)) ? JSON.parse(fs.readFileSync(mapFile(work), 'utf8')) : {};
  const fixture = path.join(work, `ntfs-scan-${Object.keys(index).length + 1}.json`);
  fs.writeFileSync(fixture, `${JSON.stringify(scanTree(root, acl))}\n`);
  index[root] = { file: fixture };
  fs.writeFileSync(mapFile(work), JSON.stringify(index));
}
