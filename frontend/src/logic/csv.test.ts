import { describe, expect, it } from 'vitest';
import { buildCheckIssuesCsv, buildReportCsv, checkIssuesFileName, defuseFormula, reportFileName, sortIssues } from './csv';

describe('defuseFormula', () => {
  it.each([
    ['=SUM(A1)', "'=SUM(A1)"],
    ['+33 6', "'+33 6"],
    ['-rf', "'-rf"],
    ['@cmd', "'@cmd"],
    ['\tx', "'\tx"],
    ['\rx', "'\rx"],
    ['a=b', 'a=b'],
    ['', ''],
    // Every line of a field, whatever ends the line before it.
    ['a\r=2+3', "a\r'=2+3"],
    ['a\n@x\r\n-1', "a\n'@x\r\n'-1"],
    ['=a\n+b', "'=a\n'+b"],
    ['a\n\rb', "a\n'\rb"],
  ])('%j', (input, expected) => {
    expect(defuseFormula(input)).toBe(expected);
  });
});

describe('buildReportCsv', () => {
  it('writes a header, one line per row, quoting only when needed', () => {
    const csv = buildReportCsv([
      { type: 'file', path: 'a/b.txt', status: 'copied', error_message: '' },
      { type: 'file', path: 'a/x;y.txt', status: 'failed', error_message: 'bad "name"' },
      { type: 'folder', path: 'a,b', status: '', error_message: 'line1\nline2' },
      { type: 'file', path: '=cmd|x', status: 'failed', error_message: '-1' },
    ]);
    expect(csv).toBe(
      'type;path;status;error_message\n' +
        'file;a/b.txt;copied;\n' +
        'file;"a/x;y.txt";failed;"bad ""name"""\n' +
        'folder;"a,b";unknown;"line1\nline2"\n' +
        "file;'=cmd|x;failed;'-1\n",
    );
    expect(csv.charCodeAt(0)).not.toBe(0xfeff);
  });

  it('keeps a line break in a name inside its quoted field, defused', () => {
    // A reader that splits rows at the CR sees a next row starting with
    // "'=2+3", text rather than a formula.
    const csv = buildReportCsv([
      { type: 'file', path: 'dir/a\r=2+3', status: 'failed', error_message: 'x' },
      { type: 'file', path: 'dir/b\n-cmd|x', status: 'copied', error_message: '' },
    ]);
    expect(csv).toBe(
      'type;path;status;error_message\n' +
        'file;"dir/a\r\'=2+3";failed;x\n' +
        'file;"dir/b\n\'-cmd|x";copied;\n',
    );
    for (const row of csv.split(/\r\n|\r|\n/)) expect(row).not.toMatch(/^[=+\-@]/);
  });
});

describe('buildCheckIssuesCsv', () => {
  it('starts with a byte-order mark and quotes every field', () => {
    const csv = buildCheckIssuesCsv([
      { type: 'File', name: 'a"b', path: 'x/a"b', error: 'arvello: invalid name' },
      { type: 'Folder', name: '@home', path: '+x', error: '' },
    ]);
    expect(csv).toBe(
      '\uFEFF"Type";"Name";"Path";"Error"\r\n' +
        '"File";"a""b";"x/a""b";"arvello: invalid name"\r\n' +
        '"Folder";"\'@home";"\'+x";""\r\n',
    );
  });
});

describe('file names', () => {
  const when = new Date(Date.UTC(2024, 2, 5, 7, 8, 9, 123));
  it('uses the UTC date and time', () => {
    expect(checkIssuesFileName(when)).toBe('check-source-items-2024-03-05T07-08-09.csv');
    expect(reportFileName(when)).toBe('rapport_echecs_OzmirImport_2024-03-05.csv');
  });
});

describe('sortIssues', () => {
  it('puts folders, then files, then others; then path and name', () => {
    const c = new Intl.Collator('fr-FR');
    const out = sortIssues(
      [
        { type: 'Unknown', name: 'z', path: 'a', error: '' },
        { type: 'File', name: 'b', path: 'p/b', error: '' },
        { type: 'File', name: 'a', path: 'p/b', error: '' },
        { type: 'Folder', name: 'é', path: 'é', error: '' },
        { type: 'Folder', name: 'f', path: 'f', error: '' },
        { type: 'File', name: 'a', path: 'a/a', error: '' },
      ],
      c,
    );
    expect(out.map((i) => `${i.type}:${i.path}:${i.name}`)).toEqual([
      'Folder:é:é',
      'Folder:f:f',
      'File:a/a:a',
      'File:p/b:a',
      'File:p/b:b',
      'Unknown:a:z',
    ]);
  });
});
