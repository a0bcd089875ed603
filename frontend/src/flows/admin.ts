// Whether the signed-in user administers the platform, asked after every
// sign-in and at start-up.
import { Rclone } from '../api';
import { logDiag } from '../state/log';
import { setState } from '../state/store';

export async function checkAdmin(): Promise<void> {
  try {
    setState({ isAdmin: (await Rclone.IsCurrentUserAdmin()) === true });
  } catch (e) {
    logDiag('admin check failed', e);
    setState({ isAdmin: false });
  }
}
