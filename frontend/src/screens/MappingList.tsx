// The list of Windows accounts found in the chosen folders, each matched to a
// platform user or group, or ignored.
import { useEffect, useRef, useState } from 'react';
import { useSlices } from '../state/store';
import { num, t } from '../state/i18n';
import { principalKey, principalKind } from '../logic/ntfs';
import {
  choicesToSave,
  chosenEntry,
  confirmEntries,
  listComplete,
  offerFor,
  rowStatus,
  select,
  toggleIgnore,
  visibleRows,
  type Choices,
  type KindFilter,
} from '../logic/ntfsMapping';
import {
  confirmMapping,
  loadMappingList,
  reportListComplete,
  scheduleMappingSave,
  type ListData,
} from '../flows/ntfsMapping';
import { ChevronDown, Spinner, WarningIcon } from '../components/Icons';
import type { ArvelloUser, PrincipalMatch } from '../types';

const FILTERS: [KindFilter, string][] = [
  ['all', 'ntfsMapping.all'],
  ['users', 'ntfsMapping.users'],
  ['groups', 'ntfsMapping.groups'],
];

function EntryButton({ u, onPick }: { u: ArvelloUser; onPick: (id: string) => void }) {
  return (
    <button type="button" role="option" aria-selected={false} className="menu-item entry" onClick={() => onPick(u.id)}>
      <span className="row-title">{u.name || u.login}</span>
      {u.login && u.login !== u.name && <span className="row-sub">{u.login}</span>}
    </button>
  );
}

function Selector(props: {
  data: ListData;
  row: PrincipalMatch;
  choices: Choices;
  open: boolean;
  onOpen: (open: boolean) => void;
  onPick: (id: string) => void;
  disabled: boolean;
}) {
  const { data, row, choices, open } = props;
  const [query, setQuery] = useState('');
  const group = principalKind(row.principal) === 'group';
  const chosen = chosenEntry(row, choices, data.allUsers);
  const offer = open ? offerFor(data.matches, row, choices, data.allUsers, query) : { suggested: [], others: [] };
  const placeholder = group ? t('ntfsMapping.selectGroup') : t('ntfsMapping.selectUser');
  return (
    <div className="selector" data-selector>
      <button
        type="button"
        className="select-btn"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={props.disabled}
        onClick={() => props.onOpen(!open)}
      >
        <span>{chosen ? chosen.name || chosen.login : placeholder}</span>
        <ChevronDown width={14} height={14} />
      </button>
      {open && (
        <div className="menu selector-menu">
          <label className="search">
            <input
              type="search"
              value={query}
              autoFocus
              placeholder={group ? t('ntfsMapping.searchGroup') : t('ntfsMapping.search')}
              aria-label={group ? t('ntfsMapping.searchGroup') : t('ntfsMapping.search')}
              onChange={(e) => setQuery(e.target.value)}
            />
          </label>
          <div role="listbox" aria-label={placeholder} className="selector-options">
            {offer.suggested.length > 0 && <div className="menu-title">{t('ntfsMapping.suggestedMatches')}</div>}
            {offer.suggested.map((u) => (
              <EntryButton key={u.id} u={u} onPick={props.onPick} />
            ))}
            {offer.others.length > 0 && (
              <div className="menu-title">{group ? t('ntfsMapping.otherGroups') : t('ntfsMapping.otherUsers')}</div>
            )}
            {offer.others.map((u) => (
              <EntryButton key={u.id} u={u} onPick={props.onPick} />
            ))}
            {offer.suggested.length + offer.others.length === 0 && <p className="muted">{t('common.noResults')}</p>}
          </div>
        </div>
      )}
    </div>
  );
}

export function MappingList() {
  useSlices('lang');
  const [data, setData] = useState<ListData | null>(null);
  const [loading, setLoading] = useState(true);
  const [choices, setChoices] = useState<Choices>({ selected: {}, ignored: {} });
  const [query, setQuery] = useState('');
  const [filter, setFilter] = useState<KindFilter>('all');
  const [openKey, setOpenKey] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    void loadMappingList().then((d) => {
      if (!live) return;
      setData(d);
      if (d) setChoices(d.choices);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, []);

  const complete = data ? listComplete(data.matches, choices) : false;
  useEffect(() => {
    if (data) reportListComplete(complete);
  }, [data, complete]);

  // A click outside the open selector closes it.
  useEffect(() => {
    if (openKey === null) return;
    const onDown = (e: MouseEvent) => {
      const inSelector = (e.target as HTMLElement | null)?.closest?.('[data-selector]');
      if (!inSelector || !box.current?.contains(inSelector)) setOpenKey(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [openKey]);

  if (loading) {
    return (
      <div className="center-block" role="status">
        <Spinner size={24} />
        <p>{t('common.loading')}</p>
      </div>
    );
  }
  if (!data) return null;

  const change = (next: Choices) => {
    setChoices(next);
    scheduleMappingSave(choicesToSave(data.matches, next));
  };
  const rows = visibleRows(data.matches, query, filter);

  return (
    <div className="mapping" ref={box} aria-label={t('ntfsMapping.title')} role="region">
      <h3>{t('ntfsMapping.title')}</h3>
      <p className="muted">{t('ntfsMapping.intro')}</p>
      {data.matches.length === 0 ? (
        <div className="center-block">
          <h3>{t('ntfsMapping.noMatches')}</h3>
          <p className="muted">{t('ntfsMapping.noMatchesHint')}</p>
        </div>
      ) : (
        <>
          <div className="mapping-tools">
            <label className="search">
              <input
                type="search"
                value={query}
                placeholder={t('common.search')}
                aria-label={t('common.search')}
                onChange={(e) => setQuery(e.target.value)}
              />
            </label>
            <div className="segmented" role="group">
              {FILTERS.map(([f, key]) => (
                <button
                  key={f}
                  type="button"
                  className={`seg${filter === f ? ' seg-on' : ''}`}
                  aria-pressed={filter === f}
                  onClick={() => setFilter(f)}
                >
                  {t(key)}
                </button>
              ))}
            </div>
          </div>
          <ul className="list mapping-rows">
            {rows.map((m) => {
              const key = principalKey(m.principal);
              const status = rowStatus(m, choices);
              const ignored = !!choices.ignored[key];
              return (
                <li key={key} className="list-row mapping-row" aria-label={m.principal.principal}>
                  <div className="mapping-main">
                    <div className="row-title">
                      <span>{m.principal.principal}</span>
                      <span className={`tag tag-${status.tone}`}>{t(status.key, status.params)}</span>
                    </div>
                    <div className="row-sub">{t('ntfsMapping.foundIn', { count: num(m.principal.count) })}</div>
                    {m.status === 'ambiguous' && !choices.selected[key] && !ignored && (
                      <div className="row-warn">
                        <WarningIcon width={14} height={14} /> {t('ntfsMapping.ambiguousWarning')}
                      </div>
                    )}
                  </div>
                  <Selector
                    data={data}
                    row={m}
                    choices={choices}
                    open={openKey === key}
                    disabled={ignored}
                    onOpen={(o) => setOpenKey(o ? key : null)}
                    onPick={(id) => {
                      setOpenKey(null);
                      change(select(choices, key, id));
                    }}
                  />
                  <label className="check-line ignore">
                    <input type="checkbox" checked={ignored} onChange={(e) => change(toggleIgnore(choices, key, e.target.checked))} />
                    <span>{t('ntfsMapping.ignore')}</span>
                  </label>
                </li>
              );
            })}
            {rows.length === 0 && <li className="muted">{t('common.noResults')}</li>}
          </ul>
        </>
      )}
      <div className="actions">
        <span className="actions-note">{complete ? '' : t('ntfsMapping.errorIncompleteMapping')}</span>
        <button
          type="button"
          className="btn btn-primary"
          disabled={!complete || confirming}
          title={complete ? undefined : t('ntfsMapping.errorIncompleteMapping')}
          onClick={async () => {
            setConfirming(true);
            await confirmMapping(confirmEntries(data.matches, choices));
            setConfirming(false);
          }}
        >
          {t('common.confirm')}
        </button>
      </div>
    </div>
  );
}
