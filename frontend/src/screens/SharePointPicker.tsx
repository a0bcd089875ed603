import { App } from '../api';
import { useSlices } from '../state/store';
import { t } from '../state/i18n';
import { cancelPicker, pickDrive, applyPickedDrive } from '../flows/sharepoint';
import { logDiag } from '../state/log';
import { Modal } from '../components/Modal';
import { ExternalIcon, Spinner } from '../components/Icons';

export function SharePointPicker() {
  const { spPicker: p } = useSlices('spPicker', 'lang');
  if (!p) return null;
  return (
    <Modal
      open={p.open}
      title={t('sharepoint.pickerTitle')}
      onClose={cancelPicker}
      closeLabel={t('common.close')}
      wide
      footer={
        p.loading ? undefined : (
          <>
            <button type="button" className="btn btn-ghost" onClick={cancelPicker}>
              {t('sharepoint.cancel')}
            </button>
            <button type="button" className="btn btn-primary" disabled={!p.choice} onClick={() => void applyPickedDrive()}>
              {t('sharepoint.use')}
            </button>
          </>
        )
      }
    >
      {p.loading ? (
        <p className="center muted">
          <Spinner /> {t('sharepoint.loading')}
        </p>
      ) : p.drives.length === 0 ? (
        <p className="center muted">{t('sharepoint.empty')}</p>
      ) : (
        <>
          <p className="muted">{t('sharepoint.pickerSubtitle')}</p>
          <div className="list" role="radiogroup" aria-label={t('sharepoint.pickerTitle')}>
            {p.drives.map((d) => (
              <label key={d.driveId} className={`list-row radio-row${p.choice === d.driveId ? ' row-on' : ''}`}>
                <input
                  type="radio"
                  name="sp-drive"
                  checked={p.choice === d.driveId}
                  onChange={() => pickDrive(d.driveId ?? '')}
                />
                <div>
                  <div className="row-title">
                    {d.siteName || d.siteUrl} · {d.driveName}
                  </div>
                  {d.webUrl && (
                    <button
                      type="button"
                      className="link-btn row-sub"
                      onClick={(e) => {
                        e.preventDefault();
                        App.OpenURL(d.webUrl ?? '').catch((err) => logDiag('opening the library address failed', err));
                      }}
                    >
                      {d.webUrl} <ExternalIcon width={12} height={12} />
                    </button>
                  )}
                </div>
              </label>
            ))}
          </div>
        </>
      )}
    </Modal>
  );
}
