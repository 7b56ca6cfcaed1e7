// One WebKitWebDriver session drives the real shell (the probe program,
// built with the shell's test hooks): it clicks the test page's button and
// reads back the answer of the native call behind it.
//   node webdriver_session.mjs <probe program>
// Bounded throughout; ends the driver it started.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

const probe = process.argv[2];
const root = mkdtempSync(join(tmpdir(), 'quillmar-webdriver-'));
const env = {
  ...process.env,
  HOME: root,
  XDG_DATA_HOME: join(root, 'data'),
  XDG_CONFIG_HOME: join(root, 'config'),
  XDG_CACHE_HOME: join(root, 'cache'),
  XDG_STATE_HOME: join(root, 'state'),
  NO_AT_BRIDGE: '1',
  MESA_SHADER_CACHE_DISABLE: 'true',
};

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(120000),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer)}`);
  return answer.value;
}

let driver;
let failed = false;
try {
  const port = await freePort();
  driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'inherit' });
  const base = `http://127.0.0.1:${port}`;
  let up = false;
  for (let i = 0; i < 100 && !up; i++) {
    try {
      await request(base, 'GET', '/status');
      up = true;
    } catch {
      await sleep(100);
    }
  }
  if (!up) throw new Error('WebKitWebDriver did not start');

  const session = await request(base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        browserName: 'Quillmar',
        'webkitgtk:browserOptions': { binary: probe, args: ['driver', '--automation'] },
      },
    },
  });
  const id = session.sessionId;
  try {
    const url = await request(base, 'GET', `/session/${id}/url`);
    if (!url.startsWith('quillmar://localhost/')) throw new Error(`unexpected page ${url}`);
    let button;
    for (let i = 0; i < 100 && !button; i++) {
      try {
        button = await request(base, 'POST', `/session/${id}/element`, { using: 'css selector', value: '#go' });
      } catch {
        await sleep(100);
      }
    }
    if (!button) throw new Error('the test page has no button');
    const buttonId = Object.values(button)[0];
    await request(base, 'POST', `/session/${id}/element/${buttonId}/click`, {});
    const output = await request(base, 'POST', `/session/${id}/element`, { using: 'css selector', value: '#answer' });
    const outputId = Object.values(output)[0];
    let text = '';
    for (let i = 0; i < 100 && !text; i++) {
      text = await request(base, 'GET', `/session/${id}/element/${outputId}/text`);
      if (!text) await sleep(50);
    }
    const answer = JSON.parse(text);
    if (!(answer.ok === true && answer.value && answer.value.clicked === true)) {
      throw new Error(`unexpected answer ${text}`);
    }
    console.log('webdriver: the native call answered', text);
  } finally {
    await request(base, 'DELETE', `/session/${id}`).catch(() => {});
  }
} catch (error) {
  failed = true;
  console.error('webdriver:', error.message);
} finally {
  if (driver) driver.kill('SIGTERM');
  rmSync(root, { recursive: true, force: true });
}
console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
process.exit(failed ? 1 : 0);
