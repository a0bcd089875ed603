// Step 2: setting up the chosen source.
import { Rclone } from '../api';
import { kindOf, LOCAL_KEY } from '../logic/misc';
import { errorText } from '../logic/text';
import { getState, setState } from '../state/store';
import { t } from '../state/i18n';
import { alertUser } from './ui';
import { runSharePointPicker } from './sharepoint';
import { clearCheckState, renewSourceTree, resetNtfsState } from './choice';

let connectGen = 0;

export async function setupProvider(name: string): Promise<void> {
  if (!name || getState().connecting) return;
  // A late answer of an abandoned connection must not touch a newer one.
  const gen = ++connectGen;
  const abandoned = () => gen !== connectGen || getState().cancelled;
  const kind = kindOf(name, getState().kinds);
  setState({
    treeOpen: false,
    providerReady: false,
    sourceIds: [],
    sourceNames: [],
    provider: name,
    providerKind: kind,
    connecting: true,
    cancelled: false,
  });
  clearCheckState();
  resetNtfsState();
  try {
    if (name === LOCAL_KEY) {
      const id = await Rclone.EnsureLocalProvider();
      setState({ providerId: Number(id), providerReady: true, step: 3, panel: 'source' });
      return;
    }
    const r = await Rclone.ConnectAndIndex(name);
    if (abandoned()) return;
    setState({ providerId: Number(r?.id ?? 0) || null });
    if (name === 'SharePoint') {
      await runSharePointPicker();
      if (abandoned()) return;
    }
    renewSourceTree();
    setState({ providerReady: true, step: 3, panel: 'source' });
  } catch (e) {
    if (!abandoned()) alertUser(`${t('errors.connectProvider', { provider: name })}: ${errorText(e)}`);
  } finally {
    if (gen === connectGen) setState({ connecting: false });
  }
}
