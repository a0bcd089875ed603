import { useEffect, useMemo, useState } from 'react';
import { Rclone } from '../api';
import { useSlices } from '../state/store';
import { t } from '../state/i18n';
import { errorText } from '../logic/text';
import { LOCAL_KEY } from '../logic/misc';
import {
  confirmChoice,
  emptyTree,
  isChecked,
  isSelectAll,
  searchVisible,
  toggleNode,
  toggleSelectAll,
  withChildren,
  withRoots,
  type TreeState,
} from '../logic/sourceTree';
import { applyCloudChoice } from '../flows/folders';
import { setState } from '../state/store';
import { Modal } from '../components/Modal';
import { ChevronDown, ChevronRight, FolderIcon, SearchIcon, Spinner } from '../components/Icons';
import { logDiag } from '../state/log';

/**
 * The cloud folder tree. It stays mounted while hidden so that expanded
 * folders survive closing; a new provider or library gives a fresh one.
 */
export function SourceTreeDialog() {
  const s = useSlices('lang', 'provider', 'providerKind', 'treeOpen', 'providerReady');
  const kind = s.provider !== LOCAL_KEY ? s.providerKind : '';
  const [tree, setTree] = useState<TreeState>(emptyTree);
  const [loadedKind, setLoadedKind] = useState('');
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState<Set<string>>(new Set());
  const [query, setQuery] = useState('');

  useEffect(() => {
    if (!s.treeOpen || !kind || !s.providerReady || loadedKind === kind) return;
    setLoadedKind(kind);
    setLoading(true);
    setError('');
    Rclone.ListRemoteFolderShallow(kind, '')
      .then((items) => setTree((tr) => withRoots(tr, items ?? [])))
      .catch((e) => setError(`${t('common.error')} : ${errorText(e)}`))
      .finally(() => setLoading(false));
  }, [s.treeOpen, kind, s.providerReady, loadedKind]);

  const toggleExpand = async (id: string) => {
    const open = expanded.has(id);
    const next = new Set(expanded);
    if (open) next.delete(id);
    else next.add(id);
    setExpanded(next);
    if (open || tree.nodes[id]?.children !== undefined) return;
    setBusy((b) => new Set(b).add(id));
    try {
      const items = await Rclone.ListRemoteFolderShallow(kind, id);
      setTree((tr) => withChildren(tr, id, items ?? []));
    } catch (e) {
      logDiag(`listing ${id} failed`, e);
    } finally {
      setBusy((b) => {
        const n = new Set(b);
        n.delete(id);
        return n;
      });
    }
  };

  const visible = useMemo(() => searchVisible(tree, query), [tree, query]);
  const searching = visible !== null;
  const allOn = isSelectAll(tree);
  const nothingChosen = tree.chosen.length === 0;

  const close = () => setState({ treeOpen: false });
  const confirm = () => {
    const c = confirmChoice(tree);
    void applyCloudChoice(c.ids, c.names);
  };

  const renderNode = (id: string, depth: number): React.ReactNode => {
    const node = tree.nodes[id];
    if (!node || (visible && !visible.has(id))) return null;
    const open = searching || expanded.has(id);
    const canExpand = node.mayHaveMore;
    return (
      <li key={id} role="treeitem" aria-expanded={canExpand ? open : undefined} aria-level={depth + 1}>
        <div className="tree-row" style={{ paddingLeft: 8 + depth * 20 }}>
          {canExpand ? (
            <button
              type="button"
              className="icon-btn tiny"
              aria-label={`${open ? '−' : '+'} ${node.name}`}
              onClick={() => void toggleExpand(id)}
              disabled={searching}
            >
              {busy.has(id) ? <Spinner size={14} /> : open ? <ChevronDown width={14} /> : <ChevronRight width={14} />}
            </button>
          ) : (
            <span className="tree-spacer" />
          )}
          <label className="tree-label">
            <input type="checkbox" checked={isChecked(tree, id)} onChange={() => setTree((tr) => toggleNode(tr, id))} />
            <FolderIcon width={16} height={16} className="folder-ic" />
            <span>{node.name}</span>
          </label>
        </div>
        {open && node.children && node.children.length > 0 && (
          <ul role="group">{node.children.map((c) => renderNode(c, depth + 1))}</ul>
        )}
      </li>
    );
  };

  const shownRoots = tree.roots.filter((r) => !visible || visible.has(r));

  return (
    <Modal
      open={s.treeOpen}
      title={t('browse.selectFolders')}
      onClose={close}
      closeLabel={t('common.close')}
      wide
      footer={
        <>
          <button type="button" className="btn btn-ghost" onClick={close}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={nothingChosen}
            title={nothingChosen ? t('browse.buttonDisabledNoFolders') : undefined}
            onClick={confirm}
          >
            {t('common.confirm')}
          </button>
        </>
      }
    >
      <div className="search">
        <SearchIcon />
        <input
          type="search"
          placeholder={t('common.search')}
          aria-label={t('common.search')}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          data-autofocus
        />
      </div>
      <label className="select-all">
        <input
          type="checkbox"
          checked={allOn}
          onChange={() => setTree((tr) => toggleSelectAll(tr))}
          disabled={tree.roots.length === 0}
        />
        {t('common.selectAll')}
      </label>
      <div className="tree-box">
        {loading ? (
          <p className="center muted">
            <Spinner /> {t('common.loadingFolders')}
          </p>
        ) : error ? (
          <p className="center error-text">{error}</p>
        ) : shownRoots.length === 0 ? (
          <p className="center muted">{t('common.noResults')}</p>
        ) : (
          <ul role="tree" aria-label={t('browse.selectFolders')} className="tree">
            {shownRoots.map((r) => renderNode(r, 0))}
          </ul>
        )}
      </div>
    </Modal>
  );
}
