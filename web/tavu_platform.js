// Tavu's page bridge: one page object, TavuPlatform, in front of the Poki and Yandex Games
// SDKs. The game evaluates this script in its page at start, hands the object a listener and
// calls its methods; the object answers with events (name, JSON text): "init", "ad_done",
// "pause", "resume". A plain script, not a module: evaluating it twice keeps the first object.
(function (g) {
    'use strict';
    if (g.TavuPlatform) return;

    var where = g.location || {};
    var pageHost = String(where.hostname || '');
    var debug = pageHost === 'localhost' || pageHost === '127.0.0.1' ||
        String(where.search || '').indexOf('tavu_debug') >= 0;

    var host = 'none';
    var ysdk = null;
    var listener = null;
    var queue = [];
    var lang = '';
    var playerId = '';
    var signature = '';

    function log(line) {
        if (!debug) return;
        try {
            g.console.log('[TavuPlatform] ' + line);
        } catch (e) {
            // A page without a console still plays.
        }
    }

    function send(name, payload) {
        var text = JSON.stringify(payload === undefined ? {} : payload);
        if (debug) {
            var shown = text;
            if (name === 'init') {
                // The player's id and signature are a login credential's source: never logged.
                var copy = {};
                for (var k in payload) {
                    if (k !== 'player_id' && k !== 'signature') copy[k] = payload[k];
                }
                shown = JSON.stringify(copy);
            }
            log('event ' + name + ' ' + shown);
        }
        if (listener) {
            listener(name, text);
        } else {
            queue.push([name, text]);
        }
    }

    function poki() {
        return host === 'poki' && g.PokiSDK ? g.PokiSDK : null;
    }

    // A chain of properties, or null where one is missing.
    function path(obj, names) {
        for (var i = 0; i < names.length; i++) {
            if (obj === null || obj === undefined) return null;
            obj = obj[names[i]];
        }
        return obj === undefined ? null : obj;
    }

    function feature(api, method) {
        var f = path(ysdk, ['features', api]);
        if (f && typeof f[method] === 'function') f[method]();
    }

    function yandexReady(sdk) {
        ysdk = sdk || null;
        var code = path(sdk, ['environment', 'i18n', 'lang']);
        lang = typeof code === 'string' ? code : '';
        try {
            sdk.on('game_api_pause', function () { send('pause', {}); });
            sdk.on('game_api_resume', function () { send('resume', {}); });
            if (g.tavuPortalPaused) send('pause', {});
        } catch (e) {
            log('no pause events ' + e);
        }
        return Promise.resolve()
            .then(function () {
                // Signed data lets the game's server check who the player is.
                return sdk.getPlayer({ scopes: false, signed: true });
            })
            .then(function (player) {
                var id = player && typeof player.getUniqueID === 'function'
                    ? player.getUniqueID() : '';
                playerId = typeof id === 'string' ? id : '';
                signature = player && typeof player.signature === 'string'
                    ? player.signature : '';
            }, function (e) {
                log('getPlayer failed ' + e);
            });
    }

    function init(h) {
        host = String(h);
        log('init host=' + host);
        var started = false;
        var start = null;
        try {
            var hook = typeof g.tavuSdkInit !== 'undefined';
            if (host === 'poki' && g.PokiSDK) {
                start = hook ? g.tavuSdkInit : g.PokiSDK.init();
                started = true;
            } else if (host === 'yandex' && g.YaGames) {
                start = hook ? g.tavuSdkInit : g.YaGames.init();
                started = true;
            }
        } catch (e) {
            log('init threw ' + e);
            started = false;
        }
        if (!started) {
            send('init', { ok: false, host: host });
            return;
        }
        Promise.resolve(start)
            .then(function (sdk) {
                if (host === 'yandex') return yandexReady(sdk);
            }, function (e) {
                // An advertisement blocker stops the Poki SDK this way; the game plays on.
                log('sdk init rejected ' + e);
            })
            .then(function () {
                var payload = {
                    ok: host === 'poki' ? !!g.PokiSDK : !!ysdk,
                    host: host,
                    lang: lang,
                    player_id: playerId
                };
                if (signature) payload.signature = signature;
                send('init', payload);
            });
    }

    function loadingFinished() {
        log('loadingFinished');
        try {
            var loader = g.document && g.document.getElementById
                ? g.document.getElementById('tavu-loader') : null;
            if (loader) {
                loader.classList.add('done');
                g.setTimeout(function () { loader.style.display = 'none'; }, 400);
            }
            if (poki()) {
                poki().gameLoadingFinished();
            } else if (ysdk) {
                feature('LoadingAPI', 'ready');
            }
        } catch (e) {
            log('loadingFinished failed ' + e);
        }
    }

    function gameplay(name, pokiMethod, yandexMethod) {
        log(name);
        try {
            if (poki()) {
                poki()[pokiMethod]();
            } else if (ysdk) {
                feature('GameplayAPI', yandexMethod);
            }
        } catch (e) {
            log(name + ' failed ' + e);
        }
    }

    function adStarted() {
        log('ad started');
    }

    // One advertisement and its one "ad_done": the first outcome decides, later ones are
    // ignored. `pokiBreak` runs a Poki break and answers its promise; `yandexCallbacks` makes
    // the callbacks of the Yandex call named `yandexMethod`.
    function advertisement(name, id, pokiBreak, yandexMethod, yandexCallbacks) {
        var done = false;
        function end(ok) {
            if (done) return;
            done = true;
            send('ad_done', { id: id, ok: !!ok });
        }
        try {
            if (poki()) {
                Promise.resolve(pokiBreak(poki()))
                    .then(function (ok) { end(ok); }, function () { end(false); });
            } else if (path(ysdk, ['adv', yandexMethod])) {
                var callbacks = yandexCallbacks(end);
                callbacks.onOpen = adStarted;
                callbacks.onError = function (e) {
                    log('ad error ' + e);
                    end(false);
                };
                ysdk.adv[yandexMethod]({ callbacks: callbacks });
            } else {
                end(false);
            }
        } catch (e) {
            log(name + ' failed ' + e);
            end(false);
        }
    }

    function interstitial(id) {
        log('interstitial ' + id);
        advertisement('interstitial', id, function (sdk) {
            // A fulfilled break was shown, whatever it resolves to.
            return Promise.resolve(sdk.commercialBreak(adStarted)).then(function () { return true; });
        }, 'showFullscreenAdv', function (end) {
            return { onClose: function (wasShown) { end(wasShown); } };
        });
    }

    function rewarded(id, placement) {
        log('rewarded ' + id + ' ' + placement);
        advertisement('rewarded', id, function (sdk) {
            return sdk.rewardedBreak(adStarted);
        }, 'showRewardedVideo', function (end) {
            var earned = false;
            return {
                onRewarded: function () { earned = true; },
                onClose: function () { end(earned); }
            };
        });
    }

    g.TavuPlatform = {
        setListener: function (callback) {
            listener = callback;
            var waiting = queue;
            queue = [];
            for (var i = 0; i < waiting.length; i++) listener(waiting[i][0], waiting[i][1]);
        },
        init: init,
        loadingFinished: loadingFinished,
        gameplayStart: function () { gameplay('gameplayStart', 'gameplayStart', 'start'); },
        gameplayStop: function () { gameplay('gameplayStop', 'gameplayStop', 'stop'); },
        interstitial: interstitial,
        rewarded: rewarded
    };
})(typeof globalThis !== 'undefined' ? globalThis : this);
