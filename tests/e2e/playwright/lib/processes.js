// The real parts of a walkthrough: the demo platform on 127.0.0.1:443 and the
// program run with --headless from the demo layout (beside the rclone shim).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

/** Resolves with the first stdout line matching `pattern`, or rejects when the process ends first. */
function firstLine(child, pattern, what, timeoutMs) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${what}: no line matching ${pattern} within ${timeoutMs} ms`)), timeoutMs);
    lines.on('line', (line) => {
      const m = line.match(pattern);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended before it was ready (code ${code}, signal ${signal})`));
    });
  });
}

function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  return new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
}

/** Sends SIGTERM and waits; SIGKILL only when it has not ended after `graceMs`. */
export async function terminate(child, graceMs = 20_000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return exited(child);
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  const result = await exited(child);
  clearTimeout(timer);
  return result;
}

/** The demo platform serving DATA on 127.0.0.1:443, approving sign-ins at once; `args` adds switches. */
export async function startPlatform({ build, data, args = [] }) {
  fs.mkdirSync(path.join(data, 'storage'), { recursive: true });
  const log = fs.openSync(path.join(data, 'platform.log'), 'a');
  const child = spawn(path.join(build, 'ozmir-demo-platform'), ['--listen', '127.0.0.1:443', '--data', data, '--auto-approve', ...args], {
    stdio: ['ignore', 'pipe', log],
  });
  await firstLine(child, /^listening (https:\/\/\S+)/, 'demo platform', 30_000);
  return child;
}

/**
 * The program, headless, on APPDATA = `appData`. Answers its process and the
 * page address with the bridge token from its first stdout line.
 */
export async function startProgram({ build, env, logFile }) {
  const out = fs.openSync(logFile, 'a');
  const child = spawn(path.join(build, 'demo', 'ozmirimport'), ['--headless'], {
    env,
    stdio: ['ignore', 'pipe', out],
  });
  const [, url] = await firstLine(child, /^bridge: (http:\/\/127\.0\.0\.1:\d+\/#token=\S+)$/, 'program', 30_000);
  return { child, url };
}

export { exited };
