// What a user does on the real front-end, one helper per action, with the
// French texts the page shows by default. Every wait is on a visible state.
import fs from 'node:fs';
import path from 'node:path';

export const LONG = 180_000; // an import, a resume
export const SHORT = 30_000; // a screen change, a dialog

/** Polls `probe` until it answers something truthy; answers that value. */
export async function waitUntil(probe, what, timeoutMs = SHORT) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Full-page screenshots numbered in the order they are taken. */
export class Shots {
  constructor(dir) {
    this.dir = dir;
    this.n = 0;
    fs.mkdirSync(dir, { recursive: true });
  }
  async take(page, name) {
    this.n += 1;
    const file = path.join(this.dir, `${String(this.n).padStart(2, '0')}-${name}.png`);
    // Dialogs fade in: settle animations so the picture shows the final state.
    await page.screenshot({ path: file, fullPage: true, animations: 'disabled' });
    return file;
  }
}

const heading = (page, name, level = 1) => page.getByRole('heading', { name, level, exact: true });
const dialog = (page, title) => page.getByRole('dialog').filter({ has: page.getByRole('heading', { name: title, exact: true }) });
const alertDialog = (page, title) =>
  page.getByRole('alertdialog').filter({ has: page.getByRole('heading', { name: title, exact: true }) });

/** Opens the page and waits for the start-up screen to give way to `landing` (a level-1 heading). */
export async function openApp(page, url, landing) {
  await page.goto(url);
  await heading(page, landing).waitFor({ timeout: SHORT });
}

/** Step 1: types the address, waits for the check to say valid, signs in through the system browser. */
export async function signIn(page, host, shots) {
  const field = page.getByLabel('Adresse de votre plateforme Ozmir');
  await field.fill(host);
  const button = page.getByRole('button', { name: 'Se connecter', exact: true });
  await waitUntil(() => button.isEnabled(), 'the address check to accept the address');
  await page.locator('.field-valid').waitFor({ timeout: SHORT });
  if (shots) await shots.take(page, 'address-valid');
  await button.click();
  await heading(page, 'Choisissez votre source').waitFor({ timeout: 60_000 });
}

/** Step 2: the local source. */
export async function chooseLocalSource(page) {
  // The switch and the radio are drawn over their inputs: click their labels, as a user does.
  const local = 'Dossiers de cet ordinateur ou d’un serveur de fichiers';
  await page.getByText(local, { exact: true }).click();
  await waitUntil(() => page.getByRole('switch', { name: local }).isChecked(), 'the local switch to turn on');
  const radio = page.getByRole('radio', { name: 'Ordinateur local' });
  if (!(await radio.isChecked())) await page.getByText('Ordinateur local', { exact: true }).click();
  await waitUntil(() => radio.isChecked(), 'the local source to be chosen');
  await page.getByRole('button', { name: 'Continuer', exact: true }).click();
  await heading(page, 'Dossiers à importer').waitFor({ timeout: SHORT });
}

export const dialogOf = dialog;

/** From step 3 back to step 2, then a cloud source: its connection runs through the rclone shim. */
export async function chooseCloudSource(page, name) {
  await page.getByRole('button', { name: 'Retour', exact: true }).click();
  await heading(page, 'Choisissez votre source').waitFor({ timeout: SHORT });
  const cloud = 'Stockage en ligne';
  if (!(await page.getByRole('switch', { name: cloud }).isChecked())) await page.getByText(cloud, { exact: true }).click();
  await waitUntil(() => page.getByRole('switch', { name: cloud }).isChecked(), 'the cloud switch to turn on');
  await page.getByText(name, { exact: true }).click();
  await waitUntil(() => page.getByRole('radio', { name }).isChecked(), `${name} to be chosen`);
  await page.getByRole('button', { name: 'Se connecter', exact: true }).click();
}

/** Step 3, source panel of a cloud source: one top folder ticked in the tree dialog. */
export async function chooseTreeFolder(page, name) {
  await page.getByRole('button', { name: 'Sélectionner des dossiers' }).click();
  const tree = page.getByRole('tree', { name: 'Sélectionner des dossiers' });
  await tree.getByRole('checkbox', { name, exact: true }).check({ timeout: LONG });
  await page.getByRole('button', { name: 'Confirmer', exact: true }).click();
  await page.getByRole('list', { name: 'Dossiers sélectionnés' }).getByText(name, { exact: true }).waitFor({ timeout: SHORT });
}

/** Step 3, source panel: the folder dialog answers `folder` (written to the answer file before the click). */
export async function chooseLocalFolder(page, answers, folder) {
  fs.writeFileSync(answers, `${folder}\n`);
  await page.getByRole('button', { name: 'Sélectionner des dossiers' }).click();
  const pills = page.getByRole('list', { name: 'Dossiers sélectionnés' });
  await pills.getByText(path.basename(folder), { exact: true }).waitFor({ timeout: SHORT });
  return pills;
}

export async function continueToDestination(page) {
  await page.getByRole('button', { name: 'Continuer', exact: true }).click();
  await heading(page, 'Destination sur Ozmir').waitFor({ timeout: SHORT });
}

/** Step 3, destination panel: one root folder of the platform in the browser dialog. */
export async function pickDestination(page, name, shots) {
  await page.getByRole('button', { name: 'Sélectionner des dossiers' }).click();
  const d = dialog(page, 'Choisir la destination');
  await d.getByRole('checkbox', { name, exact: true }).check({ timeout: SHORT });
  if (shots) await shots.take(page, 'destination-browser');
  await d.getByRole('button', { name: 'Confirmer' }).click();
  await d.waitFor({ state: 'detached', timeout: SHORT });
  await page.getByRole('list', { name: 'Dossiers sélectionnés' }).getByText(name, { exact: true }).waitFor();
}

/** The name check; answers the dialog, left open, once the check has ended. */
export async function runNameCheck(page) {
  await page.getByRole('button', { name: 'Vérifier les noms' }).click();
  const d = dialog(page, 'Vérification des noms');
  await d.waitFor({ timeout: SHORT });
  await waitUntil(() => d.getByRole('button', { name: 'Fermer' }).last().isEnabled(), 'the name check to end', LONG);
  return d;
}

export async function closeDialog(d) {
  await d.getByRole('button', { name: 'Fermer' }).last().click();
  await d.waitFor({ state: 'detached', timeout: SHORT });
}

/** Confirms the import; answers the confirmation text it showed. */
export async function startImport(page) {
  await page.getByRole('button', { name: 'Importer', exact: true }).click();
  const d = dialog(page, "Confirmer l'import");
  await d.waitFor({ timeout: SHORT });
  const text = await d.innerText();
  await d.getByRole('button', { name: "Lancer l'import" }).click();
  await d.waitFor({ state: 'detached', timeout: SHORT });
  return text;
}

/** The line under the bar while an import runs ("12 % — 40 éléments sur 300"). */
export function progressLine(page) {
  return page.locator('.progress-line');
}

/** Waits for the end state whose level-1 heading is `title`; answers the import card's text. */
export async function waitForEnd(page, title, timeoutMs = LONG) {
  await heading(page, title).waitFor({ timeout: timeoutMs });
  return page.getByRole('region', { name: 'Import' }).innerText();
}

export async function openFailedDetails(page) {
  await page.getByRole('button', { name: 'Détails', exact: true }).click();
  const d = dialog(page, "Détails des échecs d'import");
  await d.waitFor({ timeout: SHORT });
  return d;
}

/** The report button; the save dialog answers `target`. Waits for the file. */
export async function saveReport(page, answers, target) {
  fs.writeFileSync(answers, `${target}\n`);
  await page.getByRole('button', { name: 'Télécharger le rapport' }).click();
  await waitUntil(() => fs.existsSync(target) && fs.statSync(target).size > 0, `the report at ${target}`);
  return fs.readFileSync(target, 'utf8');
}

export async function startNewImport(page) {
  await page.getByRole('button', { name: 'Lancer un nouvel import' }).click();
  await heading(page, 'Dossiers à importer').waitFor({ timeout: SHORT });
}

/** From a finished import: a new import of one local folder into the platform folder `dest`, started. */
export async function importLocalFolder(page, answers, folder, dest) {
  await startNewImport(page);
  await chooseLocalFolder(page, answers, folder);
  await continueToDestination(page);
  await pickDestination(page, dest);
  await startImport(page);
}

/** The resume dialog shown at start-up after an interrupted import. */
export function resumeDialog(page) {
  return alertDialog(page, 'Import interrompu');
}
