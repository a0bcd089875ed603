import { describe, expect, it } from 'vitest';
import { translate } from '../i18n/translate';
import type { FailedFile } from '../types';
import { endOffer, failureReason, notImportedKey } from './failures';

describe('failureReason', () => {
  const refused = (name: string, why: string) => `Failed to copy: [File] arvello: invalid name "${name}": ${why}`;
  it.each<[string, string, string, Record<string, string>]>([
    // Names the platform refuses, with the reason said plainly.
    ['INVALID_NAME', refused('a:b.txt', 'forbidden character ":"'), 'nameCharacter', { name: 'a:b.txt', character: ':' }],
    ['UNKNOWN', refused('bad|name.txt', 'name contains forbidden character "|"'), 'nameCharacter', { name: 'bad|name.txt', character: '|' }],
    ['INVALID_NAME', refused('x\\"y', 'forbidden character "\\""'), 'nameCharacter', { name: 'x"y', character: '"' }],
    ['INVALID_NAME', refused('q', 'forbidden character """'), 'nameCharacter', { name: 'q', character: '"' }],
    ['INVALID_NAME', refused('long', 'the name is longer than 200 characters'), 'nameLength', { name: 'long', limit: '200' }],
    ['INVALID_NAME', refused('long', 'name exceeds 200 characters'), 'nameLength', { name: 'long', limit: '200' }],
    ['INVALID_NAME', refused(' a ', 'a space at the start or end of the name'), 'nameSpace', { name: ' a ' }],
    ['UNKNOWN', '[Folder] arvello: invalid name "B": name has leading/trailing space', 'nameSpace', { name: 'B' }],
    ['INVALID_NAME', refused('CON', 'reserved by the platform'), 'nameOther', { name: 'CON', reason: 'reserved by the platform' }],
    ['INVALID_NAME', '[File] arvello: invalid name', 'name', {}],
    // A folder above it failed; the message may be that folder's own.
    ['ANCESTOR_FOLDER_REFUSED', '[Folder] arvello: invalid name "a:b": forbidden character ":"', 'folderRefused', {}],
    ['PARENT_FOLDER_FAILED', 'Parent folder could not be created', 'folderFailed', {}],
    ['UNKNOWN', 'Ancestor folder failed to be created', 'folderFailed', {}],
    // The file left the source after it was listed.
    ['SOURCE_GONE', 'no longer in the source: it was removed or moved after the folders were read', 'sourceGone', {}],
    ['SOURCE_GONE', 'Failed to copy: object not found', 'sourceGone', {}],
    ['FILE_OPEN_FAILED', 'failed to open source object: open /d/a.txt: no such file or directory', 'sourceGone', {}],
    // The source could not be read.
    ['FILE_OPEN_FAILED', 'failed to open source object: read error', 'sourceUnreadable', {}],
    ['PERMISSION_DENIED', 'open /d/a.txt: permission denied', 'sourceUnreadable', {}],
    ['GOOGLE_403', 'googleapi: Error 403: This file cannot be downloaded', 'sourceUnreadable', {}],
    // No room left, whatever code the platform answered with.
    ['DISK_FULL', 'arvello: no room left', 'diskFull', {}],
    ['507', 'HTTP 507 Insufficient Storage', 'diskFull', {}],
    ['500', 'http 500: user quota exceeded', 'diskFull', {}],
    ['UNKNOWN', 'write /x: no space left on device', 'diskFull', {}],
    // The platform could not be reached.
    ['TIMEOUT', 'Post "https://acme.ozmir.com/api": context deadline exceeded (timeout)', 'platformUnreachable', {}],
    ['503', 'HTTP response code 503', 'platformUnreachable', {}],
    ['UNKNOWN', 'dial tcp 10.0.0.1:443: connect: connection refused', 'platformUnreachable', {}],
    // Anything else.
    ['403', 'http 403: forbidden', 'notCopied', {}],
    ['UNKNOWN', 'Transfer failed', 'notCopied', {}],
    ['', '', 'notCopied', {}],
  ])('%s %j', (code, message, key, params) => {
    expect(failureReason(code, message)).toEqual({ key: `failureReason.${key}`, params });
  });

  it('reads a check issue, which carries no code', () => {
    expect(failureReason(undefined, '[Folder] arvello: invalid name "Réunions?": forbidden character "?"')).toEqual({
      key: 'failureReason.nameCharacter',
      params: { name: 'Réunions?', character: '?' },
    });
  });

  it('gives texts in both languages that use what it found', () => {
    const r = failureReason('INVALID_NAME', refused('a:b', 'forbidden character ":"'));
    expect(translate('en', r.key, r.params)).toBe('Name refused by Ozmir: the character ":" is not allowed');
    expect(translate('fr', r.key, r.params)).toBe('Nom refusé par Ozmir : le caractère « : » est interdit');
  });
});

describe('endOffer', () => {
  const failed = (retryable?: boolean): FailedFile => ({ path: 'a', name: 'a', error: 'x', errorCode: 'UNKNOWN', retryable });
  const partly = { partlySucceeded: true, resumable: false };
  const resumable = { partlySucceeded: true, resumable: true };
  it.each<[string, { retryable: number; remaining: number }, typeof partly, FailedFile[], string | null]>([
    ['only final failures', { retryable: 0, remaining: 0 }, partly, [failed(false)], null],
    ['retryable by the record', { retryable: 2, remaining: 2 }, resumable, [], 'retry'],
    ['retryable by the list, older record', { retryable: 0, remaining: 0 }, partly, [failed(true), failed()], 'retry'],
    ['files never sent beside them', { retryable: 2, remaining: 5 }, resumable, [], 'continue'],
    ['rejected copy, nothing retryable', { retryable: 0, remaining: 0 }, resumable, [], 'continue'],
    ['succeeded', { retryable: 0, remaining: 0 }, { partlySucceeded: false, resumable: false }, [], null],
  ])('%s', (_name, p, v, list, offer) => {
    expect(endOffer(p, v, list)).toBe(offer);
  });
});

describe('notImportedKey', () => {
  it.each([
    [0, null],
    [1, '1 item not imported: a link or special file'],
    [3, '3 items not imported: links or special files'],
  ])('%i', (count, text) => {
    const key = notImportedKey(count);
    expect(key && translate('en', key, { count })).toBe(text);
  });
});
