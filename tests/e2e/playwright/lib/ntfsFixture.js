// NTFS permissions of a local tree, as the scan script prints them, for the
// stand-in `powershell` the program runs with AV_TEST_NTFS=1.
import path from 'node:path';

const READ = ['ReadAndExecute', 'Read', 'ListDirectory'];
const MODIFY = ['ReadAndExecute', 'Write', 'Read', 'ListDirectory', 'CreateFiles', 'CreateDirectories', 'Delete'];
const WRITE = ['Write', 'CreateFiles', 'CreateDirectories'];
export const RIGHTS = { READ, MODIFY, WRITE };

export const allow = (who, permissions) => ({ who, permissions, access: 'Allow' });
export const deny = (who, permissions) => ({ who, permissions, access: 'Deny' });

function record(full, rules) {
  return {
    Path: full,
    Owner: 'BUILTIN\\Administrateurs',
    Group: 'ACME\\Domain Users',
    ACLs: rules.map((r) => ({
      Principal: r.who.principal,
      SID: r.who.sid,
      Type: r.who.type,
      Permissions: r.permissions,
      AccessType: r.access,
      Inheritance: 'ContainerInherit, ObjectInherit',
    })),
    InheritanceEnabled: true,
    ScanTime: '2026-12-15T10:00:00Z',
  };
}

/**
 * The scan record of `root` (a local path with Windows separators as the
 * program passes it) whose folders, by "/"-separated relative path ("" for
 * the root), carry `acl`; the children form one flat list, as the script
 * prints them.
 */
export function scanTree(root, acl, sep = path.sep) {
  const full = (rel) => (rel ? `${root}${sep}${rel.split('/').join(sep)}` : root);
  const tree = record(root, acl[''] ?? []);
  tree.Children = Object.keys(acl)
    .filter((rel) => rel)
    .map((rel) => record(full(rel), acl[rel]));
  return tree;
}

/** The requests a mapping should produce: [folder, target] for each Allow rule of a mapped principal. */
export function expectedRequests(acl, targets) {
  const out = [];
  for (const [folder, rules] of Object.entries(acl)) {
    for (const r of rules) {
      const target = targets[r.who.sid || r.who.principal];
      if (r.access === 'Allow' && target) out.push(`${folder} → ${target}`);
    }
  }
  return out.sort();
}
