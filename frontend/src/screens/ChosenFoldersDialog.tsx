import { useState } from 'react';
import { setState, useSlices } from '../state/store';
import { t } from '../state/i18n';
import { lastElement, matchesSearch, parentElements } from '../logic/text';
import { Modal } from '../components/Modal';
import { FolderIcon, SearchIcon } from '../components/Icons';

export function ChosenFoldersDialog() {
  const s = useSlices('lang', 'foldersListOpen', 'sourceIds', 'sourceNames');
  const [query, setQuery] = useState('');
  // The whole drive is one choice, shown as its top-level folders.
  const wholeDrive = s.sourceIds.length === 1 && s.sourceIds[0] === '';
  const rows = (wholeDrive ? s.sourceNames.map((n) => ({ id: n, name: n })) : s.sourceIds.map((id, i) => ({ id, name: lastElement(id) || s.sourceNames[i] || '/' })))
    .filter((r) => matchesSearch(r.name, query));
  const close = () => setState({ foldersListOpen: false });
  return (
    <Modal open={s.foldersListOpen} title={t('folders.selectedFolders')} onClose={close} closeLabel={t('common.close')}>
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
      {rows.length === 0 ? (
        <p className="center muted">{t('common.noResults')}</p>
      ) : (
        <ul className="list">
          {rows.map((r) => (
            <li key={r.id} className="list-row">
              <FolderIcon className="folder-ic" />
              <div>
                <div className="row-title">{r.name}</div>
                <div className="row-sub">{parentElements(r.id).join(' › ')}</div>
              </div>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
