// Development-only walk-throughs to look at one screen at a time:
// ?demo=<name> drives the flows against the mock after start-up.
import { getState, setNtfs, setState } from '../state/store';
import { onHostInput } from '../flows/signin';
import { setupProvider } from '../flows/source';
import { applyCloudChoice, openDestination, applyDestination, chooseLocalFolders } from '../flows/folders';
import { openNtfsDialog, setCopyRights, startMapping } from '../flows/ntfsMapping';
import { LOCAL_KEY } from '../logic/misc';
import { runCheck } from '../flows/check';
import { confirmImport } from '../flows/importFlow';
import { clearIndexCache } from '../flows/shell';
import { runSharePointPicker } from '../flows/sharepoint';

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(cond: () => boolean): Promise<void> {
  while (!cond()) await wait(50);
}

export async function runDemo(name: string): Promise<void> {
  await until(() => getState().ready);
  const toStep3 = async (provider = 'Google Drive') => {
    await setupProvider(provider);
  };
  const chosen = async () => {
    await toStep3();
    await applyCloudChoice(['Projets', 'Équipe', 'Comptabilité', 'Archives 2019', 'Ressources humaines', 'Projets/2024/Q1'], ['Projets', 'Équipe', 'Comptabilité', 'Archives 2019', 'Ressources humaines', 'Q1']);
  };
  // With ?ntfs=1: local folders, a destination and the rights mapped.
  const mapped = async () => {
    await setupProvider(LOCAL_KEY);
    await chooseLocalFolders();
    setState({ panel: 'dest' });
    await applyDestination(['11/21'], ['Clients']);
    openNtfsDialog();
    await setCopyRights(true);
    await startMapping();
  };
  switch (name) {
    case 'ntfs':
      await mapped();
      setNtfs({ view: 'results' });
      break;
    case 'ntfsimport':
      await mapped();
      // The demo skips the choices the list would ask for.
      setNtfs({ dialogOpen: false, complete: true });
      confirmImport();
      break;
    case 'host':
      onHostInput('HTTPS://Acme.Ozmir.com/');
      break;
    case 'badhost':
      onHostInput('acme');
      break;
    case 'step2':
      setState({ step: 2, signedIn: true, host: 'acme.ozmir.com' });
      break;
    case 'tree':
      await toStep3();
      setState({ treeOpen: true });
      break;
    case 'source':
      await chosen();
      break;
    case 'dest':
      await chosen();
      setState({ panel: 'dest' });
      await openDestination();
      break;
    case 'destpanel':
      await chosen();
      setState({ panel: 'dest' });
      await applyDestination(['11/21'], ['Clients']);
      break;
    case 'check':
      await chosen();
      setState({ panel: 'dest' });
      await applyDestination(['11/21'], ['Clients']);
      await runCheck();
      break;
    case 'confirm':
      await chosen();
      setState({ panel: 'dest' });
      await applyDestination(['11/21'], ['Clients']);
      setState({ confirmOpen: true });
      break;
    case 'import':
      await chosen();
      setState({ panel: 'dest' });
      await applyDestination(['11/21'], ['Clients']);
      confirmImport();
      break;
    case 'sharepoint':
      setState({ step: 2 });
      await setupProvider('SharePoint').catch(() => undefined);
      break;
    case 'picker':
      await toStep3('SharePoint');
      void runSharePointPicker();
      break;
    case 'cleanup':
      void clearIndexCache();
      break;
    case 'alert':
      setState({ alerts: ['Échec de connexion à Dropbox: OAuth timeout: authentication took longer than 5 minutes'] });
      break;
  }
}
