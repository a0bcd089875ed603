import { useEffect } from 'react';
import { useStore } from './state/store';
import { t } from './state/i18n';
import { backVisible, goBack, startup } from './flows/shell';
import { watchCheckProgress } from './flows/check';
import { onWindowBack, stopAnimation, stopCataloguePoll, stopProgressPoll } from './flows/progressPolls';
import { Header } from './screens/Header';
import { Startup } from './screens/Startup';
import { SignIn } from './screens/SignIn';
import { SourceChoice } from './screens/SourceChoice';
import { FoldersStep } from './screens/FoldersStep';
import { ImportStep } from './screens/ImportStep';
import { SourceTreeDialog } from './screens/SourceTreeDialog';
import { ChosenFoldersDialog } from './screens/ChosenFoldersDialog';
import { DestinationDialog } from './screens/DestinationDialog';
import { CheckDialog } from './screens/CheckDialog';
import { SharePointPicker } from './screens/SharePointPicker';
import { NtfsDialog } from './screens/NtfsDialog';
import {
  AlertDialog,
  CapacityDialog,
  CleanupDialog,
  ConfirmDialog,
  FailedFilesDialog,
  ResumeDialog,
} from './screens/Dialogs';
import { ArrowLeft } from './components/Icons';

export function App() {
  // Only what the shell itself shows or keys its dialogs by: a poll that
  // changes the progress leaves the shell and every dialog as they are.
  const s = useStore((st) => ({
    ready: st.ready,
    step: st.step,
    lang: st.lang,
    resumeOpen: st.resumeOpen,
    back: backVisible(st),
    treeKey: st.treeKey,
    provider: st.provider,
    providerKind: st.providerKind,
    spDriveId: st.spDriveId,
    destMounted: st.destMounted,
    ntfsKey: st.ntfs.dialogKey,
  }));

  useEffect(() => {
    void startup();
    const stopEvents = watchCheckProgress();
    const onVisible = () => {
      if (document.visibilityState === 'visible') onWindowBack();
    };
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('focus', onWindowBack);
    return () => {
      stopEvents();
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('focus', onWindowBack);
      stopProgressPoll();
      stopCataloguePoll();
      stopAnimation();
    };
  }, []);

  const noScroll = !s.ready || s.resumeOpen;
  useEffect(() => {
    document.body.classList.toggle('no-scroll', noScroll);
  }, [noScroll]);

  useEffect(() => {
    document.documentElement.lang = s.lang;
  }, [s.lang]);

  return (
    <div className="app">
      <Header />
      {!s.ready ? (
        <Startup />
      ) : (
        <main className="content">
          <div className="back-row">
            {s.back && (
              <button type="button" className="back-link" onClick={goBack}>
                <ArrowLeft width={16} height={16} /> {t('common.back')}
              </button>
            )}
          </div>
          {s.step === 1 && <SignIn />}
          {s.step === 2 && <SourceChoice />}
          {s.step === 3 && <FoldersStep />}
          {s.step === 4 && <ImportStep />}
        </main>
      )}
      <SourceTreeDialog key={`tree-${s.treeKey}-${s.provider}-${s.providerKind}-${s.spDriveId}`} />
      <ChosenFoldersDialog />
      {s.destMounted && <DestinationDialog />}
      <CheckDialog />
      <SharePointPicker />
      <NtfsDialog key={`ntfs-${s.ntfsKey}`} />
      <ConfirmDialog />
      <CapacityDialog />
      <FailedFilesDialog />
      <ResumeDialog />
      <CleanupDialog />
      <AlertDialog />
    </div>
  );
}
