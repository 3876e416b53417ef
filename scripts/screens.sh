#!/bin/sh
# Draws every screen of the game and checks the pictures: every developer scene, every state
# of the harnesses, the visit and the home screen with each panel open, in English, and the
# widest states in every language, also at large text. Against a fresh development server (with
# the seeded neighbour) on a free port, under Xvfb, several shots at a time. Writes the pictures,
# each run's output (NAME.log), the list (shots.tsv), problems.txt and contact_sheet.png into the
# review folder; fails when a picture is missing, of the wrong size or one flat colour, or when
# a run did not end well or showed a text without translation or a picture it could not load.
#
#   scripts/screens.sh [--out=DIR] [--jobs=N] [--only=PATTERN]   (N: half the cores, at most 6)
#   scripts/screens.sh --check=DIR     only the checks and the sheet, over a finished folder
#
# DIR defaults to review/ (ignored by git); PATTERN is an extended regular expression that the
# names of the shots to draw match (e.g. 'home|visit'). TAVU_BUILD_DIR
# names another build folder (build by default).
set -eu
cd "$(dirname "$0")/.."

build=${TAVU_BUILD_DIR:-build}
game=$build/src/tavu
server=$build/tools/devserver/tavu-devserver
check=$build/tools/screens/screens_check
tab=$(printf '\t')

# Every wait below has a bound, so a hung run costs at most this much.
SHOT_TIMEOUT=${SHOT_TIMEOUT:-60}
ALL_TIMEOUT=${ALL_TIMEOUT:-1200}

# ---- one shot (run by the parallel loop): the list line is the argument ----
if [ "${1:-}" = "--run-one" ]; then
    line=$2
    set -f
    old_ifs=$IFS
    IFS=$tab
    # shellcheck disable=SC2086
    set -- $line
    IFS=$old_ifs
    name=$1
    shift 2
    user=$SCREENS_WORK/users/$name
    rm -rf "$user"
    mkdir -p "$user"
    lang=""
    large=false
    fresh=false
    args=""
    # "@..." words set up the user folder instead of being options.
    for a in "$@"; do
        case "$a" in
        @lang=*) lang=${a#@lang=} ;;
        @large) large=true ;;
        @fresh) fresh=true ;;
        *) args="$args$a$tab" ;;
        esac
    done
    if [ -n "$lang" ] || [ "$large" = true ]; then
        printf '{"lang":"%s","text_large":%s}\n' "$lang" "$large" >"$user/settings.json"
    fi
    [ "$fresh" = true ] || printf '{"done":true}\n' >"$user/tutorial.json"
    IFS=$tab
    # shellcheck disable=SC2086
    set -- $args
    IFS=$old_ifs
    log=$SCREENS_OUT/$name.log
    rm -f "$SCREENS_OUT/$name.png"
    status=0
    # The kill after the time-out is for a game that ignores the first signal.
    TAVU_USER_DIR=$user LANG=en_US.UTF-8 LP_NUM_THREADS=2 timeout -k 5 "$SHOT_TIMEOUT" "$game" "$@" \
        "--server=$SCREENS_URL" --report-missing "--shot=$SCREENS_OUT/$name.png" \
        >"$log" 2>&1 </dev/null || status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        echo "exit: timeout" >>"$log"
    else
        echo "exit: $status" >>"$log"
    fi
    echo "  $name ($status)"
    exit 0
fi

out=review
# Half the cores, each game's software renderer on two threads.
cores=$(nproc 2>/dev/null || echo 2)
jobs=$((cores / 2))
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le 6 ] || jobs=6
only=""
for a in "$@"; do
    case "$a" in
    --check=*)
        exec "$check" "--dir=${a#--check=}"
        ;;
    --out=*) out=${a#--out=} ;;
    --jobs=*) jobs=${a#--jobs=} ;;
    --only=*) only=${a#--only=} ;;
    *)
        echo "screens: unknown option $a" >&2
        exit 2
        ;;
    esac
done
for f in "$game" "$server" "$check"; do
    if [ ! -x "$f" ]; then
        echo "screens: $f is missing; build first (scripts/build.sh)" >&2
        exit 2
    fi
done

started=$(date +%s)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        # A signal that reaches the server before it has started is lost: ask again, then
        # insist, rather than wait on it for ever.
        n=0
        while kill "$server_pid" 2>/dev/null && [ "$n" -lt 50 ]; do
            case "$(ps -o stat= -p "$server_pid" 2>/dev/null)" in
            "" | Z*) break ;;
            esac
            n=$((n + 1))
            sleep 0.1
        done
        kill -9 "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- the list: NAME <tab> CAPTION <tab> options (one a column) ----
list=$out/shots.tsv
: >"$list"
shot() {
    name=$1
    caption=$2
    shift 2
    line="$name$tab$caption"
    for a in "$@"; do line="$line$tab$a"; done
    printf '%s\n' "$line" >>"$list"
}

# Every registered developer scene as it starts. A scene added later is drawn without
# further work; one that needs more than "--no-save" gets its options here.
scenes=$(QT_QPA_PLATFORM=offscreen TAVU_USER_DIR=$work/users/scene-list timeout 30 "$game" --scene=? 2>&1 |
    sed -n 's/^known scenes: //p' | tr -d ',')
if [ -z "$scenes" ]; then
    echo "screens: the game listed no developer scenes" >&2
    exit 1
fi
for s in $scenes; do
    case "$s" in
    KitDemo | TerrainDemo) shot "scene.$s" "$s" "--scene=$s" ;;
    # Drawn in their every state below.
    ExpeditionDemo | ExpHudDemo) ;;
    *) shot "scene.$s" "$s" "--scene=$s" --no-save ;;
    esac
done

# The kit gallery's hosts and the island view harnesses' options.
for o in --sheet --card --dialog --bubble --fly; do
    shot "kit.${o#--}" "KitDemo $o" --scene=KitDemo "$o"
done
shot kit.sheet-card "KitDemo --sheet --card" --scene=KitDemo --sheet --card
shot kit.toasts "KitDemo toasts" --scene=KitDemo "--toast=Saved" "--toast-error=No connection"
shot iv.place "IslandViewDemo place" --scene=IslandViewDemo --no-save --unlock-all \
    --highlight=20,20 --place=workbench
shot iv.flood "IslandViewDemo --flood=2" --scene=IslandViewDemo --no-save --flood=2
shot iv.zoom "IslandViewDemo zoomed" --scene=IslandViewDemo --no-save --zoom=1.6 --focus=20,20

# The end of a run's own look.
shot end.logbook "ExpEndDemo logbook" --scene=ExpEndDemo --no-save --end-view=logbook
shot end.board "ExpEndDemo leaderboard" --scene=ExpEndDemo --no-save --end-view=board \
    --shot-delay=2
shot end.marooned "ExpEndDemo marooned" --scene=ExpEndDemo --no-save --marooned
for r in success failure party; do
    shot "end.$r" "ExpEndDemo $r" --scene=ExpEndDemo --no-save "--end-run=$r"
done
shot end.party-marooned "ExpEndDemo party marooned" --scene=ExpEndDemo --no-save \
    --end-run=party --marooned
for sc in week all; do
    for sz in solo party; do
        shot "end.board-$sc-$sz" "ExpEndDemo board $sc $sz" --scene=ExpEndDemo --no-save \
            --end-view=board "--scope=$sc" "--size=$sz" --shot-delay=2
    done
done
for st in loading offline empty; do
    shot "end.board-$st" "ExpEndDemo board $st" --scene=ExpEndDemo --no-save --end-view=board \
        "--board-state=$st" --shot-delay=2
done

# The expedition: a real run on the server in each harness state, in English.
exp() {
    name=$1
    caption=$2
    shift 2
    shot "exp.$name" "ExpeditionDemo $caption" --scene=ExpeditionDemo --lang=en "$@"
}
exp map "map alone"
exp hud "with its HUD" --hud
exp mates "3 mates, chest" --hud --mates=3 --chest
exp wear "--wear=under" --hud --wear=under
exp fx "--fx" --hud --wear=under --fx --at=2
exp huddle "--huddle" --hud --huddle
exp pier "--go=pier" --hud --go=pier --at=1
exp walk "--walk" --hud --walk --at=2
exp rock "--focus=rock" --focus=rock
exp overview "--overview=0.35" --overview=0.35
exp endless "--endless" --hud --endless
for st in bag chat emote flare help cell share end marooned vote vote_end role_traitor \
    role_crew lb; do
    exp "open.$st" "--open=$st" --hud "--open=$st"
done
# A splash is taken only on sand by the water: from the pier, where the run starts (the cell
# "--go=pier" walks to is inland of it).
exp open.splash_real "--open=splash_real" --hud --open=splash_real --at=0.5
exp open.player "--open=player" --hud --mates=3 "--open=player"
exp open.slap "--open=slap" --hud --mates=3 "--open=slap" --at=0.6
for st in end_endless cleared next_island; do
    exp "open.$st" "--open=$st" --hud --endless "--open=$st"
done
# The HUD alone over a run, in each of its states.
exphud() {
    name=$1
    caption=$2
    shift 2
    shot "exphud.$name" "ExpHudDemo $caption" --scene=ExpHudDemo --lang=en "$@"
}
exphud plain "no state"
for st in bag chat emote help flare huddle cell board end role vote vote_end cleared player \
    leaderboard marooned; do
    exphud "open.$st" "--open=$st" "--open=$st"
done
# The first snapshot without a share pending closes the question 2.5 s after it opened.
exphud open.share "--open=share" --open=share --at=1
exphud go.pier "--go=pier" --go=pier
exphud go.dig "--go=dig" --go=dig
exphud endless "--endless" --endless
exphud map "--map --open=bag" --map --open=bag

# Every state of the home HUD harness, in English.
hud() {
    state=$1
    shift
    shot "hud.$(printf '%s' "$state" | tr '=' '-')" "HudDemo $state $*" --scene=HudDemo \
        --no-save "--open=$state" --lang=en "$@"
}
for st in levelup stormhit fly notices netinfo farm farm_ripe farm_grow storage repair \
    construct tree node region production terrain flood_tip flood_warn flood_bubble \
    flood_active flood_end protect build inventory orders dock stall stall_new book \
    settings settings_lang settings_avatar friends friends_demo lobby; do
    hud "$st"
done
# States that wait for the server or for their own timers.
hud stall_list --shot-delay=3
hud invite=1 --shot-delay=3
hud visit=1 --shot-delay=4
shot hud.flood_active.dismiss "HudDemo flood_active --dismiss" --scene=HudDemo --no-save \
    --open=flood_active --dismiss --lang=en --shot-delay=2
shot hud.flood_end.dismiss "HudDemo flood_end --dismiss" --scene=HudDemo --no-save \
    --open=flood_end --dismiss --lang=en --shot-delay=2
for f in ready locked protect; do
    shot "hud.build.$f" "HudDemo build $f" --scene=HudDemo --no-save --open=build \
        "--build-filter=$f" --lang=en
done
for t in solo party match endless board; do
    shot "hud.lobby.$t" "HudDemo lobby $t" --scene=HudDemo --no-save --open=lobby "--tab=$t" \
        --lang=en
done
shot hud.lobby.act-create "HudDemo lobby create" --scene=HudDemo --no-save --open=lobby \
    --tab=party --act=create --lang=en --shot-delay=3
shot hud.lobby.act-match "HudDemo lobby match" --scene=HudDemo --no-save --open=lobby --tab=match \
    --act=match --lang=en --shot-delay=3
shot hud.friends.scroll "HudDemo friends scrolled" --scene=HudDemo --no-save --open=friends \
    --scroll=400 --lang=en --shot-delay=2.5
shot hud.night "HudDemo --night" --scene=HudDemo --no-save --night --lang=en
shot hud.night-torch "HudDemo --night --torch" --scene=HudDemo --no-save --night --torch \
    --lang=en
shot hud.no-world "HudDemo --no-world production" --scene=HudDemo --no-save --no-world \
    --open=production --lang=en
shot hud.toast "HudDemo --toast" --scene=HudDemo --no-save "--toast=The tide took the pier" \
    --lang=en --shot-delay=2
shot hud.no-storage-warn "HudDemo --no-storage-warn" --scene=HudDemo --no-save \
    --no-storage-warn --lang=en

# The home screen: as a new player first sees it, offline, online, and with each panel open
# over the server's island.
shot home.first "home, first run" @fresh @lang=en
shot home.offline "home offline" --offline @lang=en
shot home.online "home online" @lang=en --shot-delay=3
# (A new player's island has no dock lots, so no dock to open.)
for p in build inventory orders stall book settings friends lobby; do
    shot "home.$p" "home $p" --scene=HudDemo --online "--open=$p" --lang=en --shot-delay=3
done

# The visit of the seeded neighbour (account 1 on a fresh server), and the sample visit.
shot visit.online "visit" --visit=1 --online @lang=en --shot-delay=4
for v in stall book farm; do
    shot "visit.$v" "visit $v" --visit=1 --online "--vopen=$v" @lang=en --shot-delay=5
done
shot visit.fake "visit sample" --visit=2 --vfake --vdeal @lang=en
shot visit.fake-farm "visit sample farm" --visit=2 --vfake --vdeal --vopen=farm @lang=en \
    --shot-delay=2.5

# The widest states in every language, at normal and at large text.
for l in en tr ru zh pt_BR ko es ja; do
    for st in build orders production inventory settings friends_demo lobby stormhit; do
        [ "$l" = en ] || shot "lang.$l.$st" "$st ($l)" --scene=HudDemo --no-save "--open=$st" \
            "--lang=$l"
        shot "large.$l.$st" "$st ($l, large)" --scene=HudDemo --no-save "--open=$st" \
            "--lang=$l" --large-text
    done
    shot "lang.$l.end" "end of a run ($l)" --scene=ExpEndDemo --no-save "--lang=$l"
    shot "large.$l.end" "end of a run ($l, large)" --scene=ExpEndDemo --no-save "--lang=$l" \
        --large-text
    for st in help end; do
        [ "$l" = en ] || shot "lang.$l.exphud.$st" "ExpHudDemo $st ($l)" --scene=ExpHudDemo \
            "--open=$st" "--lang=$l"
        shot "large.$l.exphud.$st" "ExpHudDemo $st ($l, large)" --scene=ExpHudDemo \
            "--open=$st" "--lang=$l" --large-text
    done
    [ "$l" = en ] || shot "lang.$l.exp.cell" "ExpeditionDemo cell menu ($l)" \
        --scene=ExpeditionDemo --hud --open=cell "--lang=$l"
    shot "large.$l.exp.cell" "ExpeditionDemo cell menu ($l, large)" --scene=ExpeditionDemo \
        --hud --open=cell "--lang=$l" --large-text
    shot "lang.$l.visit" "visit sample ($l)" --visit=2 --vfake --vdeal "@lang=$l"
    shot "large.$l.visit" "visit sample ($l, large)" --visit=2 --vfake --vdeal "@lang=$l" @large
done

if [ -n "$only" ]; then
    awk -F "$tab" -v pat="$only" '$1 ~ pat' "$list" >"$work/list"
    cp "$work/list" "$list"
fi
count=$(grep -c . "$list" || true)
if [ "$count" = 0 ]; then
    echo "screens: no shot matches $only" >&2
    exit 2
fi

# ---- a fresh development server on a free port ----
# The log exists before the server does, so that reading it never races the start.
: >"$work/server.log"
"$server" --port=0 --seed-friend >>"$work/server.log" 2>&1 &
server_pid=$!
port=""
tries=0
while [ -z "$port" ]; do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" || true)
    [ -n "$port" ] && break
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$server_pid" 2>/dev/null; then
        echo "screens: the development server did not start:" >&2
        cat "$work/server.log" >&2
        exit 1
    fi
    sleep 0.1
done

# ---- the shots, several at a time, under one X server ----
echo "screens: $count shots, $jobs at a time, server on port $port"
export SCREENS_OUT="$out" SCREENS_WORK="$work" SCREENS_URL="http://127.0.0.1:$port" SHOT_TIMEOUT
late=false
each='grep . "$1" | tr "\n" "\0" | xargs -0 -n 1 -P "$2" sh "$3" --run-one'
if [ -n "${DISPLAY:-}" ]; then
    timeout -k 10 "$ALL_TIMEOUT" sh -c "$each" screens "$list" "$jobs" "$0" || late=true
else
    # -noreset: a server that resets as its last client leaves drops the ones connecting.
    timeout -k 10 "$ALL_TIMEOUT" xvfb-run -a -s "-screen 0 1280x720x24 -maxclients 512 -noreset" \
        sh -c "$each" screens "$list" "$jobs" "$0" || late=true
fi
# What did not finish has no picture and no exit status: the checks name it.
[ "$late" = false ] || echo "screens: the shots did not all finish within $ALL_TIMEOUT s" >&2

status=0
timeout 300 "$check" "--dir=$out" || status=$?
echo "screens: $(($(date +%s) - started)) s"
exit "$status"
