// A local import with NTFS permissions on the real front-end: the Windows
// accounts of the chosen folder mapped in the advanced settings, the import in
// two stages (files, then permissions) with one rights request refused and
// sent again, a folder where a Deny rule takes an account's rights away named
// to the user and never sent, and an import stopped during its rights stage
// and continued after the restart. The program runs with AV_TEST_NTFS=1 and
// the stand-in `powershell` first on PATH; the demo platform records the
// rights it got.
import { after, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { startPlatform, startProgram, terminate } from './lib/processes.js';
import { differences, parseCsv, writeTree } from './lib/fixtures.js';
import { allow, deny, expectedRequests, RIGHTS } from './lib/ntfsFixture.js';
import { standInEnv, writeScanFixture } from './lib/ntfsStandIn.js';
import { control, recordedRights } from './lib/platformControl.js';
import * as ui from './lib/pages.js';
import { stepper } from './lib/steps.js';

const BUILD = process.env.OZ_BUILD_DIR;
const ARTIFACTS = path.join(process.env.OZ_E2E_ARTIFACTS, 'ntfs');
const HERE = path.dirname(new URL(import.meta.url).pathname);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-e2e-ntfs-'));
const data = path.join(work, 'platform');
const appData = path.join(work, 'appdata');
const answers = path.join(work, 'dialog-answers.txt');
const opened = path.join(work, 'opened.txt');
const storage = path.join(data, 'storage');
const TREE = 'Partage RH';
const tree = path.join(work, 'sources', TREE);

// The platform's directory: two users close to one Windows account, one group.
const directory = {
  users: [
    { id: '1001', login: 'jdupont', name: 'Jean Dupont', email: 'jean.dupont@acme.test' },
    { id: '1002', login: 'mmartin', name: 'Marie Martin', email: 'marie.martin@acme.test' },
    { id: '1003', login: 'mmartinez', name: 'Marc Martinez', email: 'marc.martinez@acme.test' },
  ],
  groups: [
    { id: '5001', login: 'comptabilite', name: 'Comptabilite' },
    { id: '5002', login: 'direction', name: 'Direction' },
  ],
};

// The Windows accounts on the tree: one exact user, one close to two users,
// one exact group, one group with no counterpart (ignored), and Deny rules.
const JEAN = { principal: 'ACME\\jean.dupont', sid: 'S-1-5-21-7-7-7-1104', type: 'user' };
const MARTI = { principal: 'ACME\\mmarti', sid: 'S-1-5-21-7-7-7-1105', type: 'user' };
const COMPTA = { principal: 'ACME\\Comptabilite', sid: 'S-1-5-21-7-7-7-1201', type: 'group' };
const STAGIAIRES = { principal: 'ACME\\Stagiaires', sid: 'S-1-5-21-7-7-7-1202', type: 'group' };
const acl = {
  '': [allow(JEAN, RIGHTS.MODIFY), allow(MARTI, RIGHTS.READ), allow(STAGIAIRES, RIGHTS.READ)],
  Paie: [allow(JEAN, RIGHTS.MODIFY), allow(COMPTA, RIGHTS.MODIFY)],
  'Paie/2024': [allow(COMPTA, RIGHTS.MODIFY), deny(JEAN, RIGHTS.WRITE)],
  // Jean's Modify comes down from Paie, and the folder denies him reading and
  // writing: the ACL as Windows orders it, the explicit Deny before what is
  // inherited (the scan record has no mark of inheritance; the program reads
  // inherited and explicit rules alike).
  'Paie/Confidentiel': [deny(JEAN, [...RIGHTS.READ, ...RIGHTS.WRITE]), allow(JEAN, RIGHTS.MODIFY), allow(COMPTA, RIGHTS.MODIFY)],
  Contrats: [allow(MARTI, RIGHTS.READ), allow(STAGIAIRES, RIGHTS.READ)],
  'Contrats/Archives': [allow(MARTI, RIGHTS.READ)],
};
const FOLDERS = Object.keys(acl).length;
// What the user maps: Marie for the close account, the unknown group ignored.
const targets = { [JEAN.sid]: '1001', [MARTI.sid]: '1002', [COMPTA.sid]: '5001' };
// An account gets its Allow rules less its Deny rules: denied reading, Jean
// gets nothing on the confidential folder, so no request is sent for him there.
const LIMITED = 'Paie/Confidentiel';
const expected = expectedRequests(acl, targets).filter((r) => r !== `${LIMITED} → ${targets[JEAN.sid]}`);

const programEnv = {
  ...process.env,
  HOME: path.join(work, 'home'),
  XDG_DATA_HOME: path.join(work, 'home', 'share'),
  XDG_CONFIG_HOME: path.join(work, 'home', 'config'),
  APPDATA: appData,
  AV_CA_BUNDLE: path.join(data, 'ca.pem'),
  OZ_SHIM_FOLDER_MAP: path.join(data, 'folders.json'),
  AV_AUTO_UPDATE_ENABLED: 'false',
  AV_HEADLESS_DIALOG_ANSWERS: answers,
  BROWSER: path.join(HERE, 'browser.sh'),
  OZ_PROGRAM: path.join(BUILD, 'demo', 'ozmirimport'),
  OZ_OPENED_LOG: opened,
  AV_TEST_NTFS: '1',
};

let platform;
let program;
let browser;
let page;
const shots = new ui.Shots(ARTIFACTS);

const { step, failed } = stepper(shots, () => page);

async function launchProgram() {
  program = await startProgram({ build: BUILD, env: programEnv, logFile: path.join(work, 'program.stderr') });
  return program.url;
}

const dialog = (title) => ui.dialogOf(page, title);
const importCard = () => page.getByRole('region', { name: 'Import' });

/** The advanced settings: rights ticked, accounts read and matched, the list corrected and confirmed. */
async function mapAccounts(shoot) {
  await page.getByRole('button', { name: 'Paramètres avancés' }).click();
  const d = dialog('Paramètres avancés');
  await d.waitFor({ timeout: ui.SHORT });
  const map = d.getByRole('button', { name: 'Associer les utilisateurs' });
  assert.equal(await map.isDisabled(), true, 'nothing to map before the box is ticked');
  await d.getByText('Copier les permissions NTFS', { exact: true }).click();
  await map.click();
  await d.getByRole('button', { name: 'Voir les résultats' }).waitFor({ timeout: ui.LONG });
  const stages = await d.locator('.stages').innerText();
  assert.match(stages, /Lecture des permissions[\s\S]*Récupération des utilisateurs Ozmir[\s\S]*Association des utilisateurs/);
  assert.match(stages, /Certains comptes ne sont pas associés/, 'the close account and the unknown group wait for the user');
  if (shoot) await shots.take(page, 'mapping-stages');
  // Checking and importing wait for the mapping.
  await d.getByRole('button', { name: 'Voir les résultats' }).click();
  const list = d.getByRole('region', { name: 'Association des utilisateurs' });
  const row = (who) => list.getByRole('listitem', { name: who.principal, exact: true });
  await row(MARTI).waitFor({ timeout: ui.SHORT });
  assert.match(await row(JEAN).innerText(), /Associé[\s\S]*Jean Dupont/i);
  assert.match(await row(COMPTA).innerText(), /Associé[\s\S]*Comptabilite/i);
  assert.match(await row(MARTI).innerText(), /2 candidats/i);
  assert.match(await row(STAGIAIRES).innerText(), /Aucune correspondance/i);
  assert.match(await row(JEAN).innerText(), /Présent dans 5 dossier\(s\)/, 'every rule naming the account counts, the Deny rules too');

  await row(MARTI).getByRole('button', { name: 'Choisir un utilisateur' }).click();
  const options = row(MARTI).getByRole('listbox');
  await options.waitFor({ timeout: ui.SHORT });
  const offered = (await options.getByRole('option').allInnerTexts()).map((s) => s.split('\n')[0].trim());
  // Users only, the two close ones first; Jean is taken by his own account.
  assert.deepEqual(offered, ['Marie Martin', 'Marc Martinez']);
  if (shoot) await shots.take(page, 'mapping-selector');
  await options.getByRole('option', { name: /Marie Martin/ }).click();
  await row(STAGIAIRES).getByText('Ignorer', { exact: true }).click();
  assert.match(await row(MARTI).innerText(), /Associé[\s\S]*Marie Martin/i);
  assert.match(await row(STAGIAIRES).innerText(), /Ignoré/i);
  if (shoot) await shots.take(page, 'mapping-list');
  await list.getByRole('button', { name: 'Confirmer' }).click();
  await d.waitFor({ state: 'detached', timeout: ui.SHORT });
  const saved = JSON.parse(fs.readFileSync(path.join(appData, 'OzmirImport', 'ntfs_user_mappings.json'), 'utf8'));
  assert.deepEqual(
    saved.map((o) => `${o.principal.principal} → ${o.targetUserID}`).sort(),
    [`${COMPTA.principal} → 5001`, `${JEAN.principal} → 1001`, `${MARTI.principal} → 1002`, `${STAGIAIRES.principal} → `].sort(),
  );
}

/** The rights result names `folder` once, for Jean, as given no rights. */
async function assertLimitedNamed(folder) {
  const card = importCard();
  const summary = card.getByText('Dossiers aux droits restreints', { exact: true });
  await summary.waitFor({ timeout: ui.SHORT });
  const list = card.getByRole('list', { name: 'Dossiers aux droits restreints' });
  // A details list, closed until the user opens it.
  if (!(await list.isVisible())) await summary.click();
  await list.waitFor({ timeout: ui.SHORT });
  const rows = (await list.getByRole('listitem').allInnerTexts()).map((r) => r.trim());
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.match(rows[0], new RegExp(`^${escapeRegExp(folder)}\\s+${escapeRegExp(JEAN.principal)}\\s+Aucun droit : la lecture est refusée sur le serveur de fichiers$`));
}

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function requestsUnder(dest) {
  return recordedRights(data, path.join(storage, dest, TREE)).map((r) => `${r.folder} → ${r.target}`);
}

describe('browser walkthrough with NTFS permissions', () => {
  before(async () => {
    fs.mkdirSync(appData, { recursive: true });
    for (const root of ['Projets', 'Archives']) fs.mkdirSync(path.join(storage, root), { recursive: true });
    writeTree(tree, {
      'lisez-moi.txt': 'partage RH\n',
      'Paie/bulletin-01.txt': 'bulletin\n',
      'Paie/2024/bulletin-12.txt': 'bulletin 2024\n',
      'Paie/Confidentiel/salaires.txt': 'salaires\n',
      'Contrats/contrat-a.txt': 'contrat A\n',
      'Contrats/Archives/contrat-1999.txt': 'ancien contrat\n',
    });
    Object.assign(programEnv, standInEnv(work));
    writeScanFixture(work, tree, acl);
    const directoryFile = path.join(work, 'directory.json');
    fs.writeFileSync(directoryFile, JSON.stringify(directory));
    platform = await startPlatform({ build: BUILD, data, args: ['--directory', directoryFile] });
    await launchProgram();
    browser = await chromium.launch({
      executablePath: process.env.OZ_CHROMIUM || '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    const context = await browser.newContext({ viewport: { width: 946, height: 850 }, locale: 'fr-FR' });
    page = await context.newPage();
    page.on('pageerror', (e) => fs.appendFileSync(path.join(work, 'page-errors.txt'), `${e.stack ?? e}\n`));
  });

  after(async () => {
    await browser?.close().catch(() => {});
    await terminate(program?.child);
    await terminate(platform);
    for (const [from, to] of [
      [path.join(appData, 'OzmirImport', 'app.log'), 'app.log'],
      [path.join(data, 'platform.log'), 'platform.log'],
      [path.join(data, 'rights.jsonl'), 'rights.jsonl'],
      [path.join(work, 'program.stderr'), 'program.stderr'],
      [path.join(work, 'page-errors.txt'), 'page-errors.txt'],
    ]) {
      if (fs.existsSync(from)) fs.copyFileSync(from, path.join(ARTIFACTS, to));
    }
    if (failed()) console.log(`work folder kept: ${work}`);
    else fs.rmSync(work, { recursive: true, force: true });
  });

  step('1. signs in, chooses a local folder and a destination', async () => {
    await ui.openApp(page, program.url, 'Bienvenue sur OzmirImport');
    await ui.signIn(page, '127.0.0.1');
    await ui.chooseLocalSource(page);
    await ui.chooseLocalFolder(page, answers, tree);
    await ui.continueToDestination(page);
    await ui.pickDestination(page, 'Projets');
    await shots.take(page, 'destination-with-advanced-settings');
  });

  step('2. maps the Windows accounts in the advanced settings', async () => {
    await mapAccounts(true);
    assert.equal(await page.getByRole('button', { name: 'Importer', exact: true }).isEnabled(), true);
  });

  step('3. imports files, then permissions; a refused request is sent again', async () => {
    // The first rights request is refused once: it must show, and be sent again.
    await control(data, { faults: [{ prefix: '/api/right', status: 500, delay_ms: 0, times: 1 }] });
    await ui.startImport(page);
    await page.getByText('Import des éléments', { exact: true }).first().waitFor({ timeout: ui.SHORT });
    await shots.take(page, 'two-stage-progress');
    const card = await ui.waitForEnd(page, 'Dossiers et permissions importés');
    await shots.take(page, 'two-stage-done-with-a-failure');
    assert.match(card, /Total des éléments importés/);
    assert.match(card, new RegExp(`Dossiers traités : ${FOLDERS}`));
    assert.match(card, /1 permission\(s\) refusée\(s\) ou non appliquée\(s\) par Ozmir/);
    assert.match(card, /2 règle\(s\) de refus non reprise\(s\)/);
    assert.match(card, /1 dossier\(s\) où une règle de refus du serveur de fichiers a restreint les droits d.un compte/);
    // The folder is named apart from the failures, with the account and what it was given.
    const limitedFolder = path.join(tree, ...LIMITED.split('/'));
    await assertLimitedNamed(limitedFolder);
    await shots.take(page, 'rights-limited-folder');
    assert.equal(requestsUnder('Projets').length, expected.length - 1, 'the refused request is not recorded');
    assert.deepEqual(differences(tree, path.join(storage, 'Projets', TREE)), []);

    // The report lists the refused request with its folder and account.
    const report = path.join(work, 'rapport-droits.csv');
    const [, ...rows] = parseCsv(await ui.saveReport(page, answers, report));
    fs.copyFileSync(report, path.join(ARTIFACTS, 'rapport-droits.csv'));
    const rightsRows = rows.filter((r) => r[0] === 'Rights');
    assert.equal(rightsRows.length, 2, JSON.stringify(rightsRows));
    const failedRows = rightsRows.filter((r) => r[2] === 'failed');
    assert.equal(failedRows.length, 1, JSON.stringify(rightsRows));
    const [, folder, , why] = failedRows[0];
    assert.ok(folder === tree || folder.startsWith(`${tree}${path.sep}`), folder);
    assert.match(why, /^ACME\\[^:]+: .*500/);
    assert.deepEqual(
      rightsRows.filter((r) => r[2] === 'limited').map((r) => [r[1], r[3]]),
      [[limitedFolder, `${JEAN.principal}: no rights: reading is denied on the file server`]],
    );

    await importCard().getByRole('button', { name: 'Réessayer les permissions en échec' }).click();
    await ui.waitUntil(
      async () => !/refusée\(s\) ou non appliquée\(s\)/.test(await importCard().innerText()) && /Dossiers et permissions importés/.test(await importCard().innerText()),
      'the retry to end without failures',
      ui.LONG,
    );
    await shots.take(page, 'rights-retried');
    // The retry sends the limited folder nothing and keeps naming it.
    await assertLimitedNamed(limitedFolder);
    assert.equal(await importCard().getByRole('button', { name: 'Réessayer les permissions en échec' }).count(), 0);
    assert.deepEqual(
      requestsUnder('Projets').sort(),
      expected,
      'every mapped account once per folder; nothing for Jean where he is denied reading, nothing for the ignored group',
    );
    assert.ok(!fs.existsSync(path.join(appData, 'OzmirImport', 'ntfs_resume_state.json')), 'the resume state is gone');
  });

  step('4. an import stopped during its rights stage continues after the restart', async () => {
    await ui.startNewImport(page);
    await ui.chooseLocalFolder(page, answers, tree);
    await ui.continueToDestination(page);
    await ui.pickDestination(page, 'Archives');
    await mapAccounts(false);
    // Slow rights requests keep the rights stage going long enough to stop the program in it.
    await control(data, { faults: [{ prefix: '/api/right', status: 0, delay_ms: 1500, times: 1000 }] });
    await ui.startImport(page);
    await page.getByRole('heading', { name: 'Application des permissions', level: 1, exact: true }).waitFor({ timeout: ui.LONG });
    await shots.take(page, 'two-stage-rights-running');
    const stopped = await terminate(program.child);
    assert.equal(stopped.code, 0, `the program ended cleanly on SIGTERM (${JSON.stringify(stopped)})`);
    const state = JSON.parse(fs.readFileSync(path.join(appData, 'OzmirImport', 'ntfs_resume_state.json'), 'utf8'));
    assert.equal(state.stage, 'rights');
    await control(data, { faults: [] });

    await page.goto(await launchProgram());
    const d = ui.resumeDialog(page);
    await d.waitFor({ timeout: ui.SHORT });
    await d.getByText('Les permissions des dossiers importés restent à appliquer.').waitFor();
    await shots.take(page, 'rights-resume-dialog');
    await d.getByRole('button', { name: 'Continuer' }).click();
    const card = await ui.waitForEnd(page, 'Dossiers et permissions importés');
    await shots.take(page, 'rights-continued-after-restart');
    assert.match(card, new RegExp(`Dossiers traités : ${FOLDERS}`));
    assert.match(card, /1 dossier\(s\) où une règle de refus du serveur de fichiers a restreint les droits d.un compte/);
    assert.deepEqual([...new Set(requestsUnder('Archives'))].sort(), [...new Set(expected)].sort());
    assert.ok(!fs.existsSync(path.join(appData, 'OzmirImport', 'ntfs_resume_state.json')), 'the resume state is gone');
  });
});
