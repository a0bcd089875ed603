import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Rclone } from '../api';
import { getState, setState, useSlices } from '../state/store';
import { collator, t } from '../state/i18n';
import {
  canChoose,
  confirmedDestination,
  forgetChildren,
  fromItems,
  hasLoadedChildren,
  lastId,
  LOAD_ATTEMPTS,
  loadWithRetries,
  mergeFolders,
  namesById,
  rowsAt,
  toggleChoice,
  TOP,
  type DestFolder,
  type TrailEntry,
} from '../logic/destBrowser';
import { applyDestination } from '../flows/folders';
import { sleep } from '../flows/ui';
import { logDiag } from '../state/log';
import { Modal } from '../components/Modal';
import { ArrowLeft, ChevronRight, FolderIcon, RefreshIcon, Spinner } from '../components/Icons';

export function DestinationDialog() {
  const s = useSlices('lang', 'destOpen');
  const [folders, setFolders] = useState<DestFolder[]>([]);
  const [trail, setTrail] = useState<TrailEntry[]>([TOP]);
  const [selection, setSelection] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const first = useRef(true);

  const loadTop = useCallback(async (attempts: number) => {
    setLoading(true);
    const items = await loadWithRetries(() => Rclone.ListArvelloFolders(''), sleep, attempts);
    setFolders(fromItems(items, ''));
    setLoading(false);
  }, []);

  const loadChildren = useCallback(async (path: string) => {
    setLoading(true);
    try {
      const items = (await Rclone.ListArvelloFolders(lastId(path))) ?? [];
      setFolders((f) => mergeFolders(f, fromItems(items, path)));
    } catch (e) {
      logDiag(`listing platform folder ${path} failed`, e);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (!s.destOpen) return;
    setSelection(getState().destIds.slice(0, 1));
    if (!first.current) return;
    first.current = false;
    // A first listing wakes the platform's folder service up; the retried
    // load below then takes the first answer that is not empty.
    Rclone.ListArvelloFolders('').catch((e) => logDiag('first platform listing failed', e));
    void loadTop(LOAD_ATTEMPTS);
  }, [s.destOpen, loadTop]);

  const here = trail[trail.length - 1];
  const rows = useMemo(() => rowsAt(folders, here.path, collator()), [folders, here.path, s.lang]);
  const names = useMemo(() => namesById(folders), [folders]);

  const enter = (f: DestFolder) => {
    setTrail((tr) => [...tr, { path: f.path, name: f.name }]);
    if (!hasLoadedChildren(folders, f.path)) void loadChildren(f.path);
  };
  const goTo = (i: number) => setTrail((tr) => tr.slice(0, i + 1));
  const refresh = () => {
    if (here.path === '') {
      setFolders([]);
      void loadTop(1);
    } else {
      setFolders((f) => forgetChildren(f, here.path));
      void loadChildren(here.path);
    }
  };
  const close = () => setState({ destOpen: false });
  const confirm = () => {
    const c = confirmedDestination(selection, folders);
    void applyDestination(c.ids, c.names);
  };

  return (
    <Modal
      open={s.destOpen}
      title={t('destination.chooseDestination')}
      onClose={close}
      closeLabel={t('common.close')}
      wide
      headerExtra={
        <button type="button" className="icon-btn" aria-label={t('common.refresh')} title={t('common.refresh')} onClick={refresh} disabled={loading}>
          <RefreshIcon />
        </button>
      }
      footer={
        <>
          <button type="button" className="btn btn-ghost" onClick={close}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn btn-primary" disabled={selection.length === 0} onClick={confirm}>
            {t('common.confirm')}
          </button>
        </>
      }
    >
      <nav className="trail" aria-label={t('destination.chooseDestination')}>
        <button type="button" className="icon-btn tiny" aria-label={t('common.back')} disabled={trail.length === 1} onClick={() => goTo(trail.length - 2)}>
          <ArrowLeft width={14} />
        </button>
        {trail.map((e, i) => (
          <span key={e.path || 'top'} className="trail-item">
            {i > 0 && <span className="trail-sep" aria-hidden="true">›</span>}
            {i === trail.length - 1 ? (
              <span aria-current="location">{e.path ? names.get(lastId(e.path)) ?? e.name : e.name}</span>
            ) : (
              <button type="button" className="link-btn" onClick={() => goTo(i)}>
                {e.path ? names.get(lastId(e.path)) ?? e.name : e.name}
              </button>
            )}
          </span>
        ))}
      </nav>
      <div className="tree-box">
        {loading ? (
          <p className="center muted">
            <Spinner /> {t('common.loading')}
          </p>
        ) : rows.length === 0 ? (
          <p className="center muted">{t('folders.noFolders')}</p>
        ) : (
          <ul className="list">
            {rows.map((f) => {
              const allowed = canChoose(f.path, selection);
              const checked = selection.includes(f.path);
              return (
                <li key={f.path} className={`list-row dest-row${checked ? ' row-on' : ''}`}>
                  <label className="tree-label" title={!allowed && !checked ? t('destination.folderDisabled') : undefined}>
                    <input
                      type="checkbox"
                      checked={checked}
                      disabled={!allowed && !checked}
                      onChange={() => setSelection((sel) => toggleChoice(f.path, sel))}
                    />
                    <FolderIcon className="folder-ic" />
                    <span>{f.name}</span>
                  </label>
                  <button type="button" className="icon-btn tiny" aria-label={`${t('common.continue')} ${f.name}`} onClick={() => enter(f)}>
                    <ChevronRight width={16} />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </Modal>
  );
}
