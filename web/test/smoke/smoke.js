// Smoke test of the page bridge in a real browser: headless Chromium (the Debian package)
// loads a local test page with our stub Poki SDK and the real page script, driven through the
// DevTools protocol over --remote-debugging-pipe by this script; no driver library.
// Passes when the game's listener sees "init" and an "ad_done", the loader hides, and the
// script logs with its prefix. Usage: node smoke.js [chromium]
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const WEB = path.join(__dirname, '..', '..');
const FILES = {
    '/test/smoke/index.html': 'text/html; charset=utf-8',
    '/test/smoke/stub_poki.js': 'text/javascript',
    '/tavu_platform.js': 'text/javascript',
};
const DEADLINE_MS = 60000;

// Serves the three files of the test page on the loopback address, nothing else.
function serve() {
    const server = http.createServer((req, res) => {
        const file = new URL(req.url, 'http://127.0.0.1').pathname;
        if (!Object.prototype.hasOwnProperty.call(FILES, file)) {
            res.writeHead(404).end();
            return;
        }
        res.writeHead(200, { 'Content-Type': FILES[file] });
        res.end(fs.readFileSync(path.join(WEB, file)));
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The DevTools protocol over the pipe Chromium reads on fd 3 and writes on fd 4:
// JSON messages, each ended by a NUL byte.
function devtools(child) {
    let nextId = 1;
    let buffer = '';
    const waiting = new Map();
    const listeners = [];
    child.stdio[4].on('data', (chunk) => {
        buffer += chunk.toString('utf8');
        let end;
        while ((end = buffer.indexOf('\0')) >= 0) {
            const message = JSON.parse(buffer.slice(0, end));
            buffer = buffer.slice(end + 1);
            if (message.id && waiting.has(message.id)) {
                const { resolve, reject } = waiting.get(message.id);
                waiting.delete(message.id);
                if (message.error) reject(new Error(message.error.message));
                else resolve(message.result);
            } else {
                listeners.forEach((fn) => fn(message));
            }
        }
    });
    return {
        send(method, params = {}, sessionId) {
            const id = nextId++;
            const message = { id, method, params };
            if (sessionId) message.sessionId = sessionId;
            child.stdio[3].write(JSON.stringify(message) + '\0');
            return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
        },
        on(fn) {
            listeners.push(fn);
        },
    };
}

// What the game does with the page object, run inside the page.
const GAME_SIDE = `new Promise((resolve) => {
    const seen = [];
    const loader = document.getElementById('tavu-loader');
    let marked = false;
    const finish = () => resolve(JSON.stringify({
        seen,
        marked,
        display: getComputedStyle(loader).display,
        sdk: PokiSDK.calls,
    }));
    // A bridge that never answers is reported, not waited for.
    setTimeout(finish, 10000);
    TavuPlatform.setListener((name, text) => {
        seen.push([name, JSON.parse(text)]);
        if (name === 'init') TavuPlatform.interstitial(7);
        if (name === 'ad_done') {
            TavuPlatform.loadingFinished();
            marked = loader.classList.contains('done');
            setTimeout(finish, 600);
        }
    });
    TavuPlatform.init('poki');
})`;

function check(result, consoleLines) {
    const failures = [];
    const names = result.seen.map((e) => e[0]);
    const init = result.seen.find((e) => e[0] === 'init');
    const done = result.seen.filter((e) => e[0] === 'ad_done');
    if (!init || init[1].ok !== true || init[1].host !== 'poki') failures.push('no "init" ok from poki: ' + names);
    if (done.length !== 1 || done[0][1].id !== 7 || done[0][1].ok !== true) failures.push('not one "ad_done" {7, true}: ' + JSON.stringify(done));
    if (!result.marked) failures.push('the loader was not marked "done"');
    if (result.display !== 'none') failures.push('the loader still shows: ' + result.display);
    if (result.sdk.join() !== 'init,commercialBreak,gameLoadingFinished') failures.push('SDK calls: ' + result.sdk);
    if (!consoleLines.includes('[TavuPlatform] init host=poki')) failures.push('no prefixed log line: ' + consoleLines.join(' | '));
    return failures;
}

async function main() {
    const chromium = process.argv[2] || process.env.CHROMIUM || 'chromium';
    const server = await serve();
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavu-smoke-'));
    const args = [
        '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
        '--user-data-dir=' + profile, '--remote-debugging-pipe', 'about:blank',
    ];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    const child = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (d) => { errors += d; });
    const timer = setTimeout(() => {
        console.error('smoke: no answer within ' + DEADLINE_MS / 1000 + ' s\n' + errors.slice(-2000));
        console.log('0 passed, 1 failed');
        child.kill('SIGKILL');
        process.exit(1);
    }, DEADLINE_MS);
    const exited = new Promise((resolve) => child.on('exit', resolve));
    child.on('error', (e) => {
        console.error('smoke: cannot start ' + chromium + ': ' + e.message);
        process.exit(1);
    });

    let failures;
    try {
        const cdp = devtools(child);
        const consoleLines = [];
        const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank' });
        const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
        cdp.on((m) => {
            if (m.method === 'Runtime.consoleAPICalled' && m.sessionId === sessionId) {
                consoleLines.push(m.params.args.map((a) => a.value).join(' '));
            }
        });
        await cdp.send('Runtime.enable', {}, sessionId);
        await cdp.send('Page.enable', {}, sessionId);
        const loaded = new Promise((resolve) => cdp.on((m) => {
            if (m.method === 'Page.loadEventFired' && m.sessionId === sessionId) resolve();
        }));
        const url = 'http://127.0.0.1:' + server.address().port + '/test/smoke/index.html';
        await cdp.send('Page.navigate', { url }, sessionId);
        await loaded;
        const answer = await cdp.send('Runtime.evaluate',
            { expression: GAME_SIDE, awaitPromise: true, returnByValue: true }, sessionId);
        if (answer.exceptionDetails) throw new Error(JSON.stringify(answer.exceptionDetails));
        failures = check(JSON.parse(answer.result.value), consoleLines);
        await cdp.send('Browser.close').catch(() => {});
    } catch (e) {
        failures = ['the page could not be driven: ' + e.message + '\n' + errors.slice(-2000)];
        child.kill('SIGKILL');
    }
    await exited;
    clearTimeout(timer);
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    if (failures.length) {
        failures.forEach((f) => console.error('smoke: ' + f));
        console.log('0 passed, 1 failed');
        process.exit(1);
    }
    console.log('smoke: the listener saw "init" and "ad_done" in Chromium');
    console.log('1 passed, 0 failed');
}

main();
