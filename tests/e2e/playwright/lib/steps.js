// The steps of a walkthrough: once one fails the later ones are skipped (they
// would only fail for the same reason), and the page is photographed.
import { it } from 'node:test';

/** A `step(name, fn)` for one walkthrough; `failed()` names its first failed step. */
export function stepper(shots, currentPage) {
  let broken = '';
  function step(name, fn) {
    it(name, async (t) => {
      if (broken) return t.skip(`an earlier step failed: ${broken}`);
      try {
        await fn();
      } catch (e) {
        broken = name;
        const page = currentPage();
        if (page) await shots.take(page, 'failure').catch(() => {});
        throw e;
      }
    });
  }
  return { step, failed: () => broken };
}
