// A stand-in for the Poki SDK with the calls the page bridge makes: it starts at once and
// every advertisement plays for a moment and is shown.
window.PokiSDK = {
    calls: [],
    init: function () {
        this.calls.push('init');
        return Promise.resolve();
    },
    gameLoadingFinished: function () { this.calls.push('gameLoadingFinished'); },
    gameplayStart: function () { this.calls.push('gameplayStart'); },
    gameplayStop: function () { this.calls.push('gameplayStop'); },
    commercialBreak: function (onStart) {
        this.calls.push('commercialBreak');
        onStart();
        return new Promise(function (resolve) { setTimeout(resolve, 50); });
    },
    rewardedBreak: function (onStart) {
        this.calls.push('rewardedBreak');
        onStart();
        return new Promise(function (resolve) { setTimeout(function () { resolve(true); }, 50); });
    }
};
