// One user's walkthrough on the real front-end: sign-in through the system
// browser, a local import with a name the platform refuses and a link it
// cannot import, its details and report, an import the platform refuses for
// a while retried from the page, then an import interrupted by stopping the
// program and continued after the restart, and a SharePoint library picked,
// imported and checked. Screenshots of each step go to OZ_E2E_ARTIFACTS.
import { after, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { startPlatform, startProgram, terminate } from './lib/processes.js';
import { startGraph } from './lib/graph.js';
import { bulkTree, differences, listTree, parseCsv, writeTree } from './lib/fixtures.js';
import * as ui from './lib/pages.js';
import { stepper } from './lib/steps.js';

const BUILD = process.env.OZ_BUILD_DIR;
const ARTIFACTS = process.env.OZ_E2E_ARTIFACTS;
const HERE = path.dirname(new URL(import.meta.url).pathname);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-e2e-'));
const data = path.join(work, 'platform');
const appData = path.join(work, 'appdata');
const answers = path.join(work, 'dialog-answers.txt');
const opened = path.join(work, 'opened.txt');
const sources = path.join(work, 'sources');
const storage = path.join(data, 'storage');

// The folder first chosen and then replaced, the one imported with a refused
// name, and the large one whose import is interrupted.
const firstChoice = path.join(sources, 'Brouillons');
// Its name starts like a spreadsheet formula: every path of the report does.
const CLIENTS = '@Dossier Clients';
const clients = path.join(sources, CLIENTS);
const bulk = path.join(sources, 'Grand Dossier');
const REFUSED = 'notes: réunion.txt';
// A link in the chosen folder: never imported, named at the end and in the report.
const LINK = 'raccourci vers lisez-moi';
// While this file exists the platform stand-in answers every upload with a 503.
const refusingUploads = path.join(work, 'platform-refuses-uploads');
const retried = path.join(sources, 'Rapports');
const FORMULA = '=SOMME(A1).txt';
const BULK_FILES = 600;
// The SharePoint libraries as local folders, by drive id.
const sharepoint = path.join(work, 'sharepoint');
const cloudDirs = path.join(work, 'cloud-dirs.json');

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
  // A local copy of small files takes a moment only: rclone's own bandwidth
  // limit stretches the large import to several seconds so it can be stopped midway.
  AV_RCLONE_TRANSFERS: '1',
  RCLONE_BWLIMIT: '256k',
  BROWSER: path.join(HERE, 'browser.sh'),
  OZ_PROGRAM: path.join(BUILD, 'demo', 'ozmirimport'),
  OZ_OPENED_LOG: opened,
  OZ_SHIM_CLOUD_DIRS: cloudDirs,
  OZ_SHIM_MS_DRIVE: 'od-1 business',
  AV_RCLONE_AUTH_SERVER_PORT: '53712',
  OZ_SHIM_REFUSE_UPLOADS: refusingUploads,
};

/** The page's requests, answers and events, as text. */
const traffic = [];

let platform;
let graph;
let program;
let browser;
let page;
const shots = new ui.Shots(ARTIFACTS);

const { step, failed } = stepper(shots, () => page);

async function launchProgram() {
  program = await startProgram({ build: BUILD, env: programEnv, logFile: path.join(work, 'program.stderr') });
  return program.url;
}

/** The parent of a process, from /proc; 0 when it cannot be read. */
function parentOf(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The name in parentheses may hold blanks: the fields after it are fixed.
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) || 0;
}

function descendsFrom(pid, ancestor) {
  for (let p = pid; p > 1; p = parentOf(p)) if (p === ancestor) return true;
  return false;
}

/**
 * SIGKILL to every real rclone (not the shim in front of it) the program
 * under test started; how many. Other rclone runs on the machine (another
 * test, a benchmark) are left alone.
 */
function killRealRclone() {
  const real = fs.realpathSync(process.env.OZ_REAL_RCLONE || '/usr/bin/rclone');
  let killed = 0;
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== real) continue;
      if (!descendsFrom(Number(pid), program.child.pid)) continue;
      process.kill(Number(pid), 'SIGKILL');
      killed++;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return killed;
}

function appLog() {
  return fs.readFileSync(path.join(appData, 'OzmirImport', 'app.log'), 'utf8');
}

describe('browser walkthrough', () => {
  before(async () => {
    fs.mkdirSync(appData, { recursive: true });
    for (const root of ['Projets', 'Archives', 'Documents partagés']) fs.mkdirSync(path.join(storage, root), { recursive: true });
    writeTree(firstChoice, { 'idée.txt': 'à reprendre\n' });
    writeTree(clients, {
      'lisez-moi.txt': 'Dossier des clients\n',
      [FORMULA]: 'une formule dans le nom\n',
      'Contrats/2023/contrat-a.txt': 'contrat A\n',
      'Contrats/2024/contrat-b.txt': 'contrat B\n',
      'Contrats/2024/Annexes/annexe 1.txt': 'annexe\n',
      [`Contrats/${REFUSED}`]: 'refusé par la plateforme\n',
      'Factures/2024-01.csv': 'date;montant\n2024-01-31;100\n',
      'Vide/': '',
    });
    fs.symlinkSync('lisez-moi.txt', path.join(clients, LINK));
    writeTree(retried, { 'janvier.txt': 'rapport de janvier\n', 'février.txt': 'rapport de février\n' });
    writeTree(bulk, bulkTree(BULK_FILES));

    writeTree(path.join(sharepoint, 'root'), { 'Racine/r.txt': 'racine\n' });
    writeTree(path.join(sharepoint, 'rh'), { 'Paie/p.txt': 'paie\n', 'Paie/2024/q.txt': 'bulletins 2024\n' });
    fs.writeFileSync(
      cloudDirs,
      JSON.stringify({
        sharepoint: { key: 'drive_id', dirs: { 'root-lib': path.join(sharepoint, 'root'), 'lib-rh': path.join(sharepoint, 'rh') } },
      }),
    );

    platform = await startPlatform({ build: BUILD, data });
    graph = await startGraph({ data });
    programEnv.AV_GRAPH_API_URL = graph.base;
    await launchProgram();
    browser = await chromium.launch({
      executablePath: process.env.OZ_CHROMIUM || '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
    const context = await browser.newContext({ viewport: { width: 946, height: 750 }, locale: 'fr-FR' });
    page = await context.newPage();
    page.on('pageerror', (e) => fs.appendFileSync(path.join(work, 'page-errors.txt'), `${e.stack ?? e}\n`));
    // Everything the page sends and receives, to look for the platform's tokens at the end.
    page.on('request', (r) => traffic.push(r.url(), r.postData() ?? ''));
    page.on('response', (r) => {
      if (new URL(r.url()).pathname.startsWith('/rpc/')) r.text().then((t) => traffic.push(t), () => {});
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    cdp.on('Network.eventSourceMessageReceived', (e) => traffic.push(e.data));
  });

  after(async () => {
    await browser?.close().catch(() => {});
    await terminate(program?.child);
    await terminate(platform);
    graph?.server.close();
    for (const [from, to] of [
      [path.join(appData, 'OzmirImport', 'app.log'), 'app.log'],
      [path.join(data, 'platform.log'), 'platform.log'],
      [path.join(work, 'program.stderr'), 'program.stderr'],
      [path.join(work, 'page-errors.txt'), 'page-errors.txt'],
      [opened, 'opened.txt'],
    ]) {
      if (fs.existsSync(from)) fs.copyFileSync(from, path.join(ARTIFACTS, to));
    }
    if (failed()) console.log(`work folder kept: ${work}`);
    else fs.rmSync(work, { recursive: true, force: true });
  });

  step('1. signs in through the page and the system browser', async () => {
    await ui.openApp(page, program.url, 'Bienvenue sur OzmirImport');
    await shots.take(page, 'welcome');
    await ui.signIn(page, '127.0.0.1', shots);
    await shots.take(page, 'signed-in-source-choice');
    const browserOpened = fs.readFileSync(opened, 'utf8');
    assert.match(browserOpened, /^https:\/\/127\.0\.0\.1\/oauth2\/authorize\?/m, 'the sign-in went through the system browser');
  });

  step('2. chooses the local source and its folders through the folder dialog', async () => {
    await ui.chooseLocalSource(page);
    let pills = await ui.chooseLocalFolder(page, answers, firstChoice);
    await shots.take(page, 'first-folder-chosen');
    pills = await ui.chooseLocalFolder(page, answers, clients);
    // The dialog chooses one folder; a new choice replaces the previous one.
    assert.deepEqual(await pills.getByRole('listitem').allInnerTexts(), [CLIENTS]);
    await shots.take(page, 'second-folder-chosen');
    assert.equal(fs.readFileSync(answers, 'utf8'), '', 'each dialog took its answer');
    await ui.continueToDestination(page);
  });

  step('3. picks the destination in the browser dialog', async () => {
    await ui.pickDestination(page, 'Projets', shots);
    await shots.take(page, 'destination-chosen');
  });

  step('4. the name check finds the one refused name', async () => {
    const d = await ui.runNameCheck(page);
    await d.getByText('1 élément(s) ne peuvent pas être importés tels quels.').waitFor();
    const issue = d.getByRole('listitem').filter({ hasText: REFUSED });
    await issue.getByText('Fichier', { exact: true }).waitFor();
    assert.match(await issue.innerText(), /Emplacement :.*Contrats/);
    await shots.take(page, 'name-check');
    await ui.closeDialog(d);
  });

  step('5. imports and ends partly succeeded', async () => {
    const confirmation = await ui.startImport(page);
    assert.match(confirmation, /1 élément\(s\) ne pourront pas être importés\./);
    await shots.take(page, 'import-started');
    const card = await ui.waitForEnd(page, 'Import interrompu');
    await shots.take(page, 'import-partly-succeeded');
    assert.match(card, /1 en échec/);
    assert.match(card, /1 élément non importé : lien ou fichier spécial/);
    assert.ok(fs.existsSync(path.join(storage, 'Projets', CLIENTS, 'Contrats', '2024', 'Annexes', 'annexe 1.txt')));
  });

  step('6. shows the failed file in the details', async () => {
    const d = await ui.openFailedDetails(page);
    await d.getByText("1 élément(s) n'ont pas pu être importés.").waitFor();
    await d.getByText(REFUSED, { exact: true }).waitFor();
    await shots.take(page, 'failed-details');
    await ui.closeDialog(d);
  });

  step('7. saves the CSV report', async () => {
    const target = path.join(work, 'rapport.csv');
    const text = await ui.saveReport(page, answers, target);
    fs.copyFileSync(target, path.join(ARTIFACTS, 'rapport.csv'));
    await shots.take(page, 'report-saved');
    assert.ok(!text.startsWith('\uFEFF'), 'no byte-order mark');
    const [header, ...rows] = parseCsv(text);
    assert.deepEqual(header, ['type', 'path', 'status', 'error_message']);
    // Every catalogue path starts with the chosen folder's name, hence the quote.
    const expected = [`folder;'${CLIENTS}`];
    for (const rel of listTree(clients)) {
      expected.push(rel.endsWith('/') ? `folder;'${CLIENTS}/${rel.slice(0, -1)}` : `file;'${CLIENTS}/${rel}`);
    }
    assert.deepEqual(rows.map((r) => `${r[0]};${r[1]}`).sort(), expected.sort(), 'every file and folder is listed once');
    for (const [type, p, status, error] of rows) {
      if (p.endsWith(REFUSED)) {
        assert.equal(status, 'failed');
        assert.match(error, /invalid name "notes: réunion\.txt": name contains forbidden character ":"/);
      } else if (p.endsWith(LINK)) {
        assert.equal(status, 'not imported');
        assert.match(error, /^a link/);
      } else if (type === 'file') {
        assert.equal(status, 'copied', `${p} is copied`);
        assert.equal(error, '');
      }
    }
    assert.match(text, /^file;'@Dossier Clients\/Contrats\/notes: réunion\.txt;failed;"Failed to copy: .*""notes: réunion\.txt"".*"$/m,
      'fields with a double quote are quoted, inner quotes doubled');
    assert.match(fs.readFileSync(opened, 'utf8'), new RegExp(`^${target}$`, 'm'), 'the saved report was opened');
  });

  step('8. an import the platform refuses for a while is retried from the page', async () => {
    fs.writeFileSync(refusingUploads, '');
    await ui.importLocalFolder(page, answers, retried, 'Projets');
    const card = await ui.waitForEnd(page, 'Import interrompu');
    assert.match(card, /2 en échec/);
    const retry = page.getByRole('region', { name: 'Import' }).getByRole('button', { name: 'Réessayer les fichiers en échec' });
    await retry.waitFor({ timeout: ui.SHORT });
    await shots.take(page, 'uploads-refused-retry-offered');
    assert.equal(listTree(path.join(storage, 'Projets')).filter((p) => p.startsWith('Rapports/') && !p.endsWith('/')).length, 0);

    fs.rmSync(refusingUploads);
    await retry.click();
    const done = await ui.waitForEnd(page, 'Import terminé');
    await shots.take(page, 'failed-files-retried');
    assert.match(done, /Total des éléments importés/);
    assert.deepEqual(differences(retried, path.join(storage, 'Projets', 'Rapports')), []);
  });

  step('9. an import whose rclone run is killed ends interrupted and is continued on the spot', async () => {
    await ui.importLocalFolder(page, answers, bulk, 'Documents partagés');
    const line = ui.progressLine(page);
    await ui.waitUntil(async () => /(\d+) % — [1-9]/.test(await line.innerText()), 'the import to make progress', ui.LONG);
    // As when rclone crashes or a security tool ends it.
    assert.ok(killRealRclone() > 0, 'a running rclone copy was found');
    const card = await ui.waitForEnd(page, 'Import interrompu');
    await shots.take(page, 'import-interrupted');
    assert.match(card, /restent à importer/);
    assert.doesNotMatch(card, /Total des éléments importés/);
    const arrived = listTree(path.join(storage, 'Documents partagés')).filter((p) => !p.endsWith('/')).length;
    assert.ok(arrived < BULK_FILES, `killed midway (${arrived} files arrived)`);

    await page.getByRole('region', { name: 'Import' }).getByRole('button', { name: 'Continuer' }).click();
    const done = await ui.waitForEnd(page, 'Import terminé');
    await shots.take(page, 'interrupted-import-continued');
    assert.match(done, /Total des éléments importés/);
    assert.deepEqual(differences(bulk, path.join(storage, 'Documents partagés', 'Grand Dossier')), []);
  });

  step('10. an import goes on while the page is reloaded twice, and the page shows it to its end', async () => {
    await ui.importLocalFolder(page, answers, bulk, 'Projets');
    const line = ui.progressLine(page);
    const going = () =>
      ui.waitUntil(async () => {
        const m = (await line.innerText().catch(() => '')).match(/(\d+) % — ([\d\s\u202f]+) éléments sur/);
        return m && Number(m[2].replace(/\D/g, '')) > 0 ? m : null;
      }, 'the import to show progress', ui.LONG);
    await going();
    const arrived = () => listTree(path.join(storage, 'Projets', 'Grand Dossier')).filter((p) => !p.endsWith('/')).length;
    assert.ok(arrived() < BULK_FILES, 'the page is reloaded while the import runs');
    for (const n of [1, 2]) {
      await page.reload();
      // The reloaded page finds the import the program runs: step 4 and its progress, or its end.
      await ui.waitUntil(
        async () => (await line.isVisible()) || (await page.getByRole('heading', { level: 1, name: 'Import terminé' }).isVisible()),
        'the reloaded page to show the import',
        ui.LONG,
      );
      await shots.take(page, `import-after-reload-${n}`);
    }
    const card = await ui.waitForEnd(page, 'Import terminé');
    await shots.take(page, 'import-ended-after-reloads');
    assert.match(card, /Total des éléments importés/);
    assert.deepEqual(differences(bulk, path.join(storage, 'Projets', 'Grand Dossier')), []);
    assert.equal((appLog().match(/\[import\] \d+ started/g) ?? []).length, (appLog().match(/\[import\] \d+ ended/g) ?? []).length);
  });

  step('11. an import stopped with the program continues after the restart', async () => {
    await ui.importLocalFolder(page, answers, bulk, 'Archives');
    const line = ui.progressLine(page);
    const seen = await ui.waitUntil(async () => {
      const m = (await line.innerText()).match(/(\d+) % — ([\d\s\u202f]+) éléments sur ([\d\s\u202f]+)/);
      return m && Number(m[2].replace(/\D/g, '')) > 0 ? m : null;
    }, 'the import to make progress', ui.LONG);
    await shots.take(page, 'bulk-import-running');
    const stopped = await terminate(program.child);
    assert.equal(stopped.code, 0, `the program ended cleanly on SIGTERM (${JSON.stringify(stopped)})`);
    const arrived = listTree(path.join(storage, 'Archives')).filter((p) => !p.endsWith('/')).length;
    assert.ok(arrived < BULK_FILES, `stopped midway (${seen[0]}; ${arrived} files arrived)`);

    await page.goto(await launchProgram());
    const d = ui.resumeDialog(page);
    await d.waitFor({ timeout: ui.SHORT });
    const remaining = d.getByText(/élément\(s\) restent à importer\./);
    const left = Number((await remaining.innerText()).replace(/\D/g, ''));
    // Files and folders still to import: fewer than the whole import's elements.
    const total = Number(seen[3].replace(/\D/g, ''));
    assert.ok(left > 0 && left < total, `only what had not arrived is left (${left} of ${total})`);
    await shots.take(page, 'resume-dialog');
    await d.getByRole('button', { name: 'Continuer' }).click();
    const card = await ui.waitForEnd(page, 'Import terminé');
    await shots.take(page, 'resumed-import-complete');
    assert.match(card, /Total des éléments importés/);
    assert.deepEqual(differences(bulk, path.join(storage, 'Archives', 'Grand Dossier')), []);
    assert.match(appLog(), /OnShutdown/);
  });

  step('12. the finished import brings the changes made in its folders since', async () => {
    const card = page.getByRole('region', { name: 'Import' });
    const offer = card.getByRole('button', { name: /^Apporter les changements depuis le / });
    await offer.waitFor({ timeout: ui.SHORT });
    const changed = listTree(bulk).find((p) => !p.endsWith('/'));
    fs.writeFileSync(path.join(bulk, changed), 'modifié après import, plus long\n');
    fs.writeFileSync(path.join(bulk, 'ajout après import.txt'), 'nouveau\n');
    await offer.click();
    await card
      .getByText('1 ajouté(s), 1 modifié(s), 0 supprimé(s) de la source (conservé(s) sur Ozmir).')
      .waitFor({ timeout: ui.LONG });
    await shots.take(page, 'incremental-pass-done');
    assert.deepEqual(differences(bulk, path.join(storage, 'Archives', 'Grand Dossier')), []);
  });

  step('13. a SharePoint library is picked in the picker, browsed, imported and checked', async () => {
    await ui.startNewImport(page);
    await ui.chooseCloudSource(page, 'SharePoint');
    const picker = ui.dialogOf(page, 'Choisir une bibliothèque SharePoint');
    await picker.getByText('RH · Paie et contrats', { exact: true }).waitFor({ timeout: ui.LONG });
    await shots.take(page, 'sharepoint-picker');
    await picker.getByText('RH · Paie et contrats', { exact: true }).click();
    await picker.getByRole('button', { name: 'Utiliser cette bibliothèque' }).click();
    await picker.waitFor({ state: 'detached', timeout: ui.SHORT });
    await page.getByText('RH / Paie et contrats', { exact: true }).waitFor({ timeout: ui.SHORT });
    await ui.chooseTreeFolder(page, 'Paie');
    await shots.take(page, 'sharepoint-folder-chosen');
    await ui.continueToDestination(page);
    await ui.pickDestination(page, 'Projets');
    await ui.startImport(page);
    await ui.waitForEnd(page, 'Import terminé');
    const check = page.getByRole('region', { name: 'Vérification de la copie' });
    await check.getByText('2 fichiers vérifiés : la copie sur Ozmir est identique à la source.').waitFor({ timeout: ui.LONG });
    await shots.take(page, 'sharepoint-imported-and-checked');
    assert.deepEqual(differences(path.join(sharepoint, 'rh', 'Paie'), path.join(storage, 'Projets', 'Paie')), []);
  });

  step("14. the page's traffic never carried the platform's tokens", async () => {
    const issued = fs
      .readFileSync(path.join(data, 'tokens.jsonl'), 'utf8')
      .split('\n')
      .filter(Boolean)
      .flatMap((l) => Object.values(JSON.parse(l)))
      .filter(Boolean);
    assert.ok(issued.length >= 2, 'the platform issued an access and a refresh token');
    const text = traffic.join('\n');
    assert.ok(text.length > 0, 'the page talked to the program');
    for (const token of issued) assert.ok(!text.includes(token), 'a platform token went through the page');
  });
});
