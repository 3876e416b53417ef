// The page bridge script in a small page of our own: a vm context with stub portal SDKs, a
// stub loader element and fake timers. Run with `node --test`.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT = fs.readFileSync(path.join(__dirname, '..', 'tavu_platform.js'), 'utf8');

// Lets every pending promise callback run, in this realm and the page's.
const settle = () => new Promise((resolve) => setImmediate(resolve));

function deferred() {
    let resolve, reject;
    const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
    return { promise, resolve, reject };
}

// A page holding the script; `globals` become the page's globals (SDKs, hooks).
function makePage({ hostname = 'games.example', search = '', globals = {}, console: cons } = {}) {
    const logs = [];
    const timers = [];
    let now = 0;
    const loader = {
        classes: [],
        classList: { add: (name) => loader.classes.push(name) },
        style: { display: 'block' },
    };
    const ctx = vm.createContext({
        console: cons || { log: (line) => logs.push(line) },
        location: { hostname, search },
        document: { getElementById: (id) => (id === 'tavu-loader' ? loader : null) },
        setTimeout: (fn, ms) => timers.push({ at: now + ms, fn }),
        ...globals,
    });
    vm.runInContext(SCRIPT, ctx);
    const events = [];
    const page = {
        ctx,
        logs,
        loader,
        events,
        bridge: ctx.TavuPlatform,
        listen() {
            page.bridge.setListener((name, text) => events.push([name, JSON.parse(text)]));
        },
        advance(ms) {
            now += ms;
            timers.sort((a, b) => a.at - b.at);
            while (timers.length && timers[0].at <= now) timers.shift().fn();
        },
        named: (name) => events.filter((e) => e[0] === name).map((e) => e[1]),
    };
    return page;
}

function pokiStub(overrides = {}) {
    const calls = [];
    const sdk = {
        init: () => { calls.push('init'); return Promise.resolve(); },
        gameLoadingFinished: () => calls.push('gameLoadingFinished'),
        gameplayStart: () => calls.push('gameplayStart'),
        gameplayStop: () => calls.push('gameplayStop'),
        commercialBreak: (onStart) => { calls.push('commercialBreak'); onStart(); return Promise.resolve(); },
        rewardedBreak: (onStart) => { calls.push('rewardedBreak'); onStart(); return Promise.resolve(true); },
        ...overrides,
    };
    return { sdk, calls };
}

// A Yandex Games SDK whose player lookup settles when the test says so.
function yandexStub({ lang = 'ru', feature = true } = {}) {
    const calls = [];
    const handlers = {};
    const player = deferred();
    const ads = {};
    const sdk = {
        environment: { i18n: { lang } },
        on: (name, fn) => { handlers[name] = fn; },
        getPlayer: (options) => { calls.push(['getPlayer', options]); return player.promise; },
        adv: {
            showFullscreenAdv: ({ callbacks }) => { ads.fullscreen = callbacks; },
            showRewardedVideo: ({ callbacks }) => { ads.rewarded = callbacks; },
        },
    };
    if (feature) {
        sdk.features = {
            LoadingAPI: { ready: () => calls.push('ready') },
            GameplayAPI: { start: () => calls.push('start'), stop: () => calls.push('stop') },
        };
    }
    const YaGames = { init: () => { calls.push('init'); return Promise.resolve(sdk); } };
    return { sdk, YaGames, calls, handlers, player, ads };
}

test('events wait for the listener; without an SDK "init" comes at once and no SDK is touched', () => {
    for (const host of ['web', 'none']) {
        const poki = pokiStub();
        const page = makePage({ globals: { PokiSDK: poki.sdk } });
        page.bridge.init(host);
        page.bridge.interstitial(3);
        assert.deepEqual(page.events, [], 'nothing is delivered before a listener exists');
        page.listen();
        assert.deepEqual(page.events, [
            ['init', { ok: false, host }],
            ['ad_done', { id: 3, ok: false }],
        ]);
        assert.deepEqual(poki.calls, []);
    }
});

test('evaluating the script again keeps the first object and its listener', () => {
    const page = makePage();
    page.listen();
    const first = page.bridge;
    vm.runInContext(SCRIPT, page.ctx);
    assert.equal(page.ctx.TavuPlatform, first);
    page.ctx.TavuPlatform.init('web');
    assert.equal(page.named('init').length, 1);
});

test('Yandex: "pause" before "init", and "init" once the player lookup settled', async () => {
    const ya = yandexStub({ lang: 'tr' });
    const page = makePage({ globals: { YaGames: ya.YaGames, tavuPortalPaused: true } });
    page.listen();
    page.bridge.init('yandex');
    await settle();
    assert.deepEqual(page.events, [['pause', {}]]);
    // The options object was made in the page's realm: compare its JSON form.
    assert.equal(JSON.stringify(ya.calls), '["init",["getPlayer",{"scopes":false,"signed":true}]]');
    ya.player.resolve({ getUniqueID: () => 'u-42', signature: 'sig.data' });
    await settle();
    assert.deepEqual(page.named('init'), [
        { ok: true, host: 'yandex', lang: 'tr', player_id: 'u-42', signature: 'sig.data' },
    ]);
    ya.handlers.game_api_pause();
    ya.handlers.game_api_resume();
    assert.deepEqual(page.events.slice(-2).map((e) => e[0]), ['pause', 'resume']);
});

test('Yandex: a failed or anonymous player lookup still ends in one "init"; the page hook replaces init', async () => {
    const outcomes = [
        [(p) => p.reject(new Error('denied')), ''],
        [(p) => p.resolve({}), ''],
    ];
    for (const [settlePlayer, id] of outcomes) {
        const ya = yandexStub();
        const page = makePage({ globals: { YaGames: ya.YaGames, tavuSdkInit: Promise.resolve(ya.sdk) } });
        page.listen();
        page.bridge.init('yandex');
        settlePlayer(ya.player);
        await settle();
        assert.deepEqual(page.named('init'), [{ ok: true, host: 'yandex', lang: 'ru', player_id: id }]);
        assert.ok(!ya.calls.includes('init'), 'the page already started the SDK');
    }
});

test('Poki: "ok" follows the SDK object, even when its init is rejected', async () => {
    const blocked = pokiStub({ init: () => Promise.reject(new Error('adblock')) });
    const page = makePage({ hostname: 'localhost', globals: { PokiSDK: blocked.sdk } });
    page.listen();
    page.bridge.init('poki');
    await settle();
    assert.deepEqual(page.named('init'), [{ ok: true, host: 'poki', lang: '', player_id: '' }]);
    assert.ok(page.logs.some((l) => l.startsWith('[TavuPlatform] sdk init rejected')));

    const throwing = pokiStub({ init: () => { throw new Error('boom'); } });
    const other = makePage({ globals: { PokiSDK: throwing.sdk } });
    other.listen();
    other.bridge.init('poki');
    assert.deepEqual(other.named('init'), [{ ok: false, host: 'poki' }]);
});

test('exactly one "ad_done" per advertisement, whatever the SDK reports', async () => {
    const cases = [
        ['yandex interstitial shown', 'interstitial', (ads) => { ads.fullscreen.onOpen(); ads.fullscreen.onClose(true); }, true],
        ['yandex interstitial not shown', 'interstitial', (ads) => ads.fullscreen.onClose(false), false],
        ['yandex interstitial error then close', 'interstitial', (ads) => { ads.fullscreen.onError('x'); ads.fullscreen.onClose(true); }, false],
        ['yandex rewarded closed early', 'rewarded', (ads) => { ads.rewarded.onClose(); ads.rewarded.onRewarded(); }, false],
        ['yandex rewarded watched', 'rewarded', (ads) => { ads.rewarded.onRewarded(); ads.rewarded.onClose(); ads.rewarded.onError('late'); }, true],
    ];
    for (const [what, kind, report, ok] of cases) {
        const ya = yandexStub();
        const page = makePage({ globals: { YaGames: ya.YaGames } });
        page.listen();
        page.bridge.init('yandex');
        ya.player.resolve({});
        await settle();
        if (kind === 'interstitial') page.bridge.interstitial(9);
        else page.bridge.rewarded(9, 'energy');
        report(ya.ads);
        await settle();
        assert.deepEqual(page.named('ad_done'), [{ id: 9, ok }], what);
    }

    const pokiCases = [
        ['poki break shown', {}, 'interstitial', true],
        ['poki break refused', { commercialBreak: () => Promise.reject(new Error('no')) }, 'interstitial', false],
        ['poki reward not earned', { rewardedBreak: () => Promise.resolve(false) }, 'rewarded', false],
        ['poki reward earned', {}, 'rewarded', true],
        ['poki call throws', { rewardedBreak: () => { throw new Error('gone'); } }, 'rewarded', false],
    ];
    for (const [what, overrides, kind, ok] of pokiCases) {
        const poki = pokiStub(overrides);
        const page = makePage({ globals: { PokiSDK: poki.sdk } });
        page.listen();
        page.bridge.init('poki');
        await settle();
        if (kind === 'interstitial') page.bridge.interstitial(4);
        else page.bridge.rewarded(4, 'ticket');
        await settle();
        assert.deepEqual(page.named('ad_done'), [{ id: 4, ok }], what);
    }
});

test('loading finished: the loader gets "done" at once and is hidden 400 ms later', async () => {
    const poki = pokiStub();
    const page = makePage({ globals: { PokiSDK: poki.sdk } });
    page.listen();
    page.bridge.init('poki');
    await settle();
    page.bridge.loadingFinished();
    assert.deepEqual(page.loader.classes, ['done']);
    page.advance(399);
    assert.equal(page.loader.style.display, 'block');
    page.advance(1);
    assert.equal(page.loader.style.display, 'none');
    page.bridge.gameplayStart();
    page.bridge.gameplayStop();
    assert.deepEqual(poki.calls, ['init', 'gameLoadingFinished', 'gameplayStart', 'gameplayStop']);

    // Yandex reports through its features, and a missing feature is no failure.
    for (const feature of [true, false]) {
        const ya = yandexStub({ feature });
        const yp = makePage({ globals: { YaGames: ya.YaGames } });
        yp.listen();
        yp.bridge.init('yandex');
        ya.player.resolve({});
        await settle();
        yp.bridge.loadingFinished();
        yp.bridge.gameplayStart();
        yp.bridge.gameplayStop();
        assert.deepEqual(ya.calls.filter((c) => typeof c === 'string'),
            feature ? ['init', 'ready', 'start', 'stop'] : ['init']);
    }
});

test('logging: prefixed, only on a local page or with tavu_debug, never with the player', async () => {
    const quiet = makePage({ hostname: 'games.example', search: '?lang=en' });
    quiet.bridge.init('web');
    assert.deepEqual(quiet.logs, []);

    for (const [hostname, search] of [['localhost', ''], ['127.0.0.1', ''], ['games.example', '?a=1&tavu_debug']]) {
        const page = makePage({ hostname, search });
        page.bridge.init('web');
        assert.deepEqual(page.logs, [
            '[TavuPlatform] init host=web',
            '[TavuPlatform] event init {"ok":false,"host":"web"}',
        ], hostname + search);
    }

    const ya = yandexStub();
    const page = makePage({ hostname: 'localhost', globals: { YaGames: ya.YaGames } });
    page.listen();
    page.bridge.init('yandex');
    ya.player.resolve({ getUniqueID: () => 'player-secret-7', signature: 'signed-secret' });
    await settle();
    assert.equal(page.named('init')[0].player_id, 'player-secret-7');
    assert.ok(page.logs.includes('[TavuPlatform] event init {"ok":true,"host":"yandex","lang":"ru"}'));
    assert.ok(page.logs.every((l) => !l.includes('secret')));

    // A console that throws costs nothing.
    const broken = makePage({ hostname: 'localhost', console: { log: () => { throw new Error('no console'); } } });
    broken.listen();
    broken.bridge.init('web');
    assert.equal(broken.named('init').length, 1);
});
