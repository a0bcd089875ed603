// Saving a CSV text: through the program's save dialog, or as a download
// from the page when the dialog is not available.
import { App } from '../api';
import { logDiag } from '../state/log';

export function offerDownload(text: string, fileName: string): void {
  const blob = new Blob([text], { type: 'text/csv;charset=utf-8;' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/**
 * Asks where to save, writes and opens the file. With `downloadOnWriteFailure`
 * a failed write also falls back to the download.
 */
export async function saveCsv(
  title: string,
  fileName: string,
  text: string,
  downloadOnWriteFailure: boolean,
): Promise<void> {
  let path: string;
  try {
    path = (await App.ShowSaveDialog(title, fileName, ['csv'])) ?? '';
  } catch (e) {
    logDiag('save dialog failed, offering a download', e);
    offerDownload(text, fileName);
    return;
  }
  if (!path) return;
  try {
    await App.WriteFile(path, text);
  } catch (e) {
    if (!downloadOnWriteFailure) throw e;
    logDiag('writing the CSV failed, offering a download', e);
    offerDownload(text, fileName);
    return;
  }
  try {
    await App.OpenFile(path);
  } catch (e) {
    logDiag('opening the saved CSV failed', e);
  }
}
