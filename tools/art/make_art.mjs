#!/usr/bin/env node
// Makes the game's emoji art from Microsoft's Fluent Emoji:
//   assets/icons/<name>.svg   UI icons, from the flat set's SVG bodies
//   assets/items/<id>.png     item pictures, 256 x 256, from the 3D set
//   assets/sprites/<id>.png   world sprites, and assets/sprites/sprites.json, their catalogue
// and a LICENSE beside each. Run by hand after changing a table below; the output is
// committed, so neither the build nor CI needs npm. Two runs give the same bytes.
//
//   node tools/art/make_art.mjs [--tool=build/tools/art_tool/art_tool] [--out=ROOT]
//
// Needs npm (the packages are fetched with `npm pack` into a temporary folder, never into
// the repository), tar, the project's art_tool (cmake --build build --target art_tool) and
// Qt's WebP reader (Debian package qt6-image-formats-plugins).

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Pinned packages; the tarball's hash must match, so a run never silently draws new art.
const FLAT = {
    name: '@iconify-json/fluent-emoji-flat',
    version: '1.2.6',
    integrity:
        'sha512-RY47RgPb47fYUiyrA64sIOL0+UU02s29sXpNBbIQRBUlPlfNFTKUmZDERGuxDs/7yNGWqQYvuaSYM1M4fRXlUw==',
};
const E3D = {
    name: '@lobehub/fluent-emoji-3d',
    version: '1.1.0',
    integrity:
        'sha512-Wlq2lVStTnr8BDpIJ0pEnTKO4LuDxxqTEhTvRtD1DLRF0me7ogeRQjKoehDHXuVJ2Qaecgl5wRBv60lUAG3h7g==',
};

// ---------------------------------------------------------------------------------------
// UI icons: icon name -> the flat set's icon name. A name the kit asks for that no emoji
// fits is left out, and the kit draws its placeholder disc for it.
const ICONS = {
    close: 'cross-mark',
    build: 'hammer',
    energy: 'high-voltage',
    xp: 'star',
    coin: 'coin',
    gem: 'gem-stone',
    lock: 'locked',
    inventory: 'backpack',
    orders: 'clipboard',
    stash: 'package',
    friends: 'people-hugging',
    settings: 'gear',
    expedition: 'desert-island',
    dock: 'anchor',
    market: 'shopping-bags',
    shovel: 'pick',
    storm: 'cloud-with-lightning-and-rain',
    wave: 'water-wave',
    clock: 'alarm-clock',
    check: 'check-mark-button',
    hands: 'open-hands',
    bag: 'handbag',
    trophy: 'trophy',
    draw: 'pencil',
    keep: 'money-bag',
    share: 'outbox-tray',
    online: 'globe-with-meridians',
    chat: 'speech-balloon',
    guestbook: 'open-book',
    emote: 'grinning-face-with-big-eyes',
    flare: 'firecracker',
    campfire: 'fire',
    dig: 'hole',
    back: 'left-arrow',
    board: 'sailboat',
    unseal: 'unlocked',
    grab: 'raised-fist',
    pick: 'pinching-hand',
    coconut: 'coconut',
    push: 'rightwards-pushing-hand',
    map_piece: 'world-map',
    heat_hot: 'fire',
    heat_warm: 'sun',
    heat_cold: 'snowflake',
    ping_here: 'round-pushpin',
    ping_danger: 'warning',
    ping_dig: 'pick',
    ping_look: 'eyes',
    ping_come: 'waving-hand',
    ping_help: 'sos-button',
    ping_boat: 'canoe',
    talisman_present: 'compass',
    talisman_past: 'red-paper-lantern',
    talisman_under: 'nazar-amulet',
    talisman_sea: 'spiral-shell',
};

// Icons drawn for this game, kept beside the generated ones: no emoji reads as a tide (the
// crescent moon read as night).
const DRAWN_ICONS = new Set(['tide.svg']);

// Qt's SVG renderer ignores these, so a body using them would draw wrong.
const UNSUPPORTED_SVG = ['<filter', '<mask', '<clipPath', 'filter=', 'mask=', 'clip-path='];

// ---------------------------------------------------------------------------------------
// Item pictures: item id -> a 3D picture by code point, optionally recoloured (hue turn in
// degrees, saturation and value factors, per-channel multiply) or mirrored. Where no emoji
// means the thing, the nearest stands in.
const ITEMS = {
    wood: { e: '1fab5' }, // wood
    stone: { e: '1faa8' }, // rock
    fiber: { e: '1f33f' }, // herb
    iron_ore: { e: '1faa8', mul: [0.78, 0.56, 0.46], mirror: true }, // rusty rock
    plank: { e: '1faa7', mul: [0.86, 0.62, 0.4] }, // placard, in wood
    rope: { e: '1faa2', hue: 180, sat: 0.45, val: 0.95 }, // knot, in hemp
    nail: { e: '1f529' }, // nut and bolt
    charcoal: { e: '1faa8', mul: [0.3, 0.3, 0.33] }, // black rock
    iron_bar: { e: '1f9f1', sat: 0.12, mul: [0.86, 0.9, 1.0] }, // brick, in steel
    cloth: { e: '1f9e3' }, // scarf
    sail_cloth: { e: '26f5' }, // sailboat
    shovel: { e: '26cf' }, // pick
    torch: { e: '1f525' }, // fire
    flare: { e: '1f9e8' }, // firecracker
    gold_coin: { e: '1fa99' }, // coin
    cursed_gold: { e: '1fa99', hue: 75, sat: 0.8, val: 0.8 }, // coin, gone green
    pearl: { e: '26aa' }, // white circle
    map_piece: { e: '1f5fa' }, // world map
    message_bottle: { e: '1f37e' }, // bottle with popping cork
    small_chest: { e: '1f4e6' }, // package
    treasure_chest: { e: '1f9f0' }, // toolbox
    expedition_ticket: { e: '1f3ab' }, // ticket
    key_ghost: { e: '1f5dd', sat: 0.2, mul: [0.88, 0.94, 1.0] }, // old key, pale
    key_earth: { e: '1f511', hue: -16, sat: 0.8, val: 0.62 }, // key, in earth brown
    key_sea: { e: '1f511', hue: 160 }, // key, in blue
    key_crab: { e: '1f511', hue: -45 }, // key, in red
    bone_compass: { e: '1f9ed', sat: 0.3 }, // compass, in bone
    ghost_lantern: { e: '1f3ee', hue: 170, sat: 0.55 }, // paper lantern, ghostly
    earth_eye: { e: '1f9ff' }, // nazar amulet
    sea_shell: { e: '1f41a' }, // spiral shell
    berry: { e: '1fad0' }, // blueberries
    coconut: { e: '1f965' }, // coconut
    fish: { e: '1f41f' }, // fish
    mussel: { e: '1f9aa' }, // oyster
    // fish, grilled
    cooked_fish: { e: '1f41f', hue: 175, sat: 0.8, val: 0.75, mul: [0.95, 0.74, 0.54] },
    flour: { e: '1f9c2' }, // salt shaker
    bread: { e: '1f35e' }, // bread
    wheat: { e: '1f33e' }, // sheaf of rice
    carrot: { e: '1f955' }, // carrot
    corn: { e: '1f33d' }, // ear of corn
    cotton: { e: '1f9f6', sat: 0.08, val: 1.1 }, // yarn, undyed
    pumpkin: { e: '1f383' }, // jack-o-lantern
};

// ---------------------------------------------------------------------------------------
// World sprites. Each id has a footprint (cells, or the id of the building whose size it
// takes) and layers, drawn in order, in the sprite's own pixels at scale 1 around the ground
// point (x right, y down): a standing layer stands with the bottom centre of its visible
// pixels on (x, y), w px wide; a flat one lies on the ground as a diamond w px wide centred
// on (x, y). One standing layer at (0, 0) makes the anchor the bottom centre of the visible
// pixels. `layers: null`: no fitting picture, the entry has no file and the placeholder
// stands.

const one = (e, w, more = {}) => [{ e, w, ...more }];

// Tilled ground of a farm plot, one cell's diamond.
const SOIL = { e: '1f7eb', w: 118, flat: true, mul: [1.0, 0.82, 0.66] };
// Plants of a 1 x 1 plot, back to front.
const PLOT_SPOTS = [
    [0, -14],
    [-30, 0],
    [30, 0],
    [0, 14],
];
const plot = (e, w, more = {}) => [
    SOIL,
    ...PLOT_SPOTS.map(([x, y], i) => ({ e, w, x, y, mirror: i % 2 === 1, ...more })),
];

// Stones around a fireplace, an ellipse on the ground; back half, then front half.
function stone_ring(rx, ry, n, w, front) {
    const out = [];
    for (let i = 0; i < n; i++) {
        const a = (i / n) * 2 * Math.PI;
        const x = Math.round(rx * Math.cos(a));
        const y = Math.round(ry * Math.sin(a));
        if (y > 0 === front) {
            out.push({ e: '1faa8', w, x, y, mirror: i % 2 === 0, val: 0.78 + 0.05 * (i % 3) });
        }
    }
    out.sort((p, q) => p.y - q.y || p.x - q.x);
    return out;
}
const HEARTH = [
    { e: '26ab', w: 150, y: 2, flat: true, val: 0.8 }, // black circle: the ash bed
    ...stone_ring(74, 35, 12, 34, false),
    { e: '1fab5', w: 40, x: -30, y: -2, rot: 80 }, // logs, laid crosswise
    { e: '1fab5', w: 44, x: 32, y: 4, rot: -68, mirror: true },
    { e: '1fab5', w: 44, x: -32, y: 12, rot: 62 },
    ...stone_ring(74, 35, 12, 34, true),
];

const SPRITES = {
    // Resource nodes.
    tree_1: { fp: [1, 1], layers: one('1f333', 118) }, // deciduous tree
    tree_2: { fp: [1, 1], layers: one('1f332', 96) }, // evergreen tree
    tree_3: { fp: [1, 1], layers: one('1f333', 106, { mirror: true, hue: -14, val: 0.95 }) },
    tree_stump: { fp: [1, 1], layers: one('1fab5', 80) }, // wood
    tree_small_1: { fp: [1, 1], layers: one('1f332', 78, { mirror: true }) },
    tree_small_2: { fp: [1, 1], layers: one('1f333', 82, { hue: 8 }) },
    palm: { fp: [1, 1], layers: one('1f334', 112) }, // palm tree
    rock_1: { fp: [1, 1], layers: one('1faa8', 96) }, // rock
    rock_2: { fp: [1, 1], layers: one('1faa8', 84, { mirror: true, val: 0.94 }) },
    rock_3: { fp: [1, 1], layers: one('1faa8', 104, { mul: [0.92, 0.88, 0.82] }) },
    rock_4: { fp: [1, 1], layers: one('1faa8', 80, { mirror: true, mul: [0.84, 0.86, 0.9] }) },
    bush_1: { fp: [1, 1], layers: one('1f96c', 90) }, // leafy green
    bush_2: { fp: [1, 1], layers: one('1f966', 92, { hue: 12 }) }, // broccoli
    bush_3: { fp: [1, 1], layers: one('1f96c', 80, { mirror: true, hue: 14 }) },
    beach_debris: {
        fp: [1, 1],
        layers: [
            { e: '1f6df', w: 84, x: 16, y: -2, flat: true }, // ring buoy, lying
            { e: '1fab5', w: 34, x: -34, y: 10, rot: 80 }, // a log
            { e: '1faa2', w: 30, x: 14, y: 16, flat: true, hue: 180, sat: 0.45 }, // rope
        ],
    },
    crate_small: { fp: [1, 1], layers: one('1f4e6', 84) }, // package
    crate_small_b: {
        fp: [1, 1],
        layers: one('1f4e6', 80, { mirror: true, mul: [0.9, 0.86, 0.8] }),
    },
    storm_crate: {
        fp: [1, 1],
        layers: [
            { e: '1f4e6', w: 86, mul: [0.78, 0.8, 0.86] }, // a soaked package
            { e: '1faa2', w: 36, x: 26, y: 6, hue: 180, sat: 0.45 }, // rope
        ],
    },
    barrel: { fp: [1, 1], layers: one('1f6e2', 76, { hue: 185, sat: 0.7, val: 0.85 }) }, // drum
    tide_pool: {
        fp: [1, 1],
        layers: [
            { e: '1f535', w: 112, flat: true }, // blue circle: the water
            { e: '1fab8', w: 34, x: -28, y: -4 }, // coral
            { e: '1f41a', w: 28, x: 24, y: 4 }, // spiral shell
        ],
    },
    waterplant: { fp: [1, 1], layers: [{ e: '1fab7', w: 130, flat: true }] }, // lotus, floating
    // Buildings and the sprites they fall back to.
    construction: { fp: [1, 1], layers: one('1f3d7', 112) }, // building construction
    campfire_hearth: { fp: 'campfire', layers: HEARTH }, // stones and logs, no flames
    campfire: { fp: 'campfire', layers: [...HEARTH, { e: '1f525', w: 70, y: 4 }] },
    workbench: { fp: 'workbench', layers: one('1f9f0', 176) }, // toolbox
    pantry: { fp: 'pantry', layers: one('1f6d6', 190) }, // hut
    shelter_small: { fp: 'pantry', layers: one('26fa', 180) }, // tent
    barn: { fp: 'barn', layers: one('1f3da', 204) }, // derelict house
    shelter_large: { fp: 'barn', layers: one('1f3e0', 210) }, // house
    flower_bed: {
        fp: 'flower_bed',
        layers: [
            SOIL,
            { e: '1f33b', w: 40, x: 2, y: -12 }, // sunflower
            { e: '1f337', w: 32, x: -30, y: 0 }, // tulip
            { e: '1f33c', w: 32, x: 30, y: 0 }, // blossom
            { e: '1f337', w: 30, x: 0, y: 14, hue: 40 }, // tulip, in orange
        ],
    },
    mill: {
        fp: 'mill',
        layers: [
            { e: '1f6d6', w: 170, x: -14 }, // hut
            { e: '1f6de', w: 92, x: 70, y: 14 }, // wheel
        ],
    },
    market_stall: { fp: 'market_stall', layers: one('1f3aa', 150) }, // circus tent
    dock: {
        fp: 'dock',
        layers: [
            { e: '1fa9c', w: 180, flat: true, frot: -45 }, // ladder, lying: the planks
            { e: '1f6df', w: 36, x: 48, y: -14 }, // ring buoy
        ],
    },
    fence: { fp: 'dock', layers: one('1f6a7', 132) }, // construction barrier
    bakery: {
        fp: 'bakery',
        layers: [
            { e: '1f3e0', w: 190, x: -10, hue: 20, sat: 0.9 }, // house
            { e: '1f35e', w: 70, x: 74, y: 16 }, // bread
        ],
    },
    loom: {
        fp: 'loom',
        layers: [
            { e: '1f9f5', w: 124, x: -22 }, // spool of thread
            { e: '1f9f6', w: 74, x: 62, y: 12 }, // yarn
        ],
    },
    sea_wall: { fp: 'sea_wall', layers: one('1f9f1', 110) }, // brick
    pump: { fp: 'pump', layers: one('26fd', 78) }, // fuel pump
    refinery: { fp: 'refinery', layers: one('1f3ed', 204) }, // factory
    forge: { fp: 'refinery', layers: one('2692', 170) }, // hammer and pick
    farm_plot_empty: { fp: 'farm_plot', layers: [SOIL] },
    farm_plot_sprout: { fp: 'farm_plot', layers: plot('1f331', 30) }, // seedlings
    farm_plot_grown: { fp: 'farm_plot', layers: plot('1f33f', 34) }, // herbs
    // (Each crop's ripe plot comes from RIPE below; its sprouts look like any other's and fall
    // back to farm_plot_sprout.)

    // The expedition and the island's sky.
    boat: { fp: [2, 3], layers: one('26f5', 240) }, // sailboat
    chest_open: {
        fp: [1, 1],
        layers: [
            { e: '1f4e6', w: 82 }, // package
            { e: '1fa99', w: 30, x: -14, y: -52 }, // coin
            { e: '1f48e', w: 28, x: 12, y: -56 }, // gem
        ],
    },
    treasure_chest_open: {
        fp: [1, 1],
        layers: [
            { e: '1f9f0', w: 96 }, // toolbox
            { e: '1fa99', w: 30, x: -22, y: -60 },
            { e: '1fa99', w: 30, x: 20, y: -62, mirror: true },
            { e: '1f48e', w: 30, x: 0, y: -66 },
        ],
    },
    chest_sealed: {
        fp: [1, 1],
        layers: [
            { e: '1f9f0', w: 94 }, // toolbox
            { e: '1f512', w: 34, x: 0, y: 4 }, // locked
        ],
    },
    cloud_big: { cloud: true, layers: one('2601', 300) }, // cloud
    cloud_small: { cloud: true, layers: one('2601', 212, { mirror: true }) },
};

// Ripe crops on their plot, by crop id; a crop of the game data missing here has no picture.
const RIPE = {
    wheat: plot('1f33e', 36), // sheaf of rice
    carrot: plot('1f955', 30, { rot: 12 }), // carrot
    corn: plot('1f33d', 36), // ear of corn
    cotton: plot('1f33c', 32, { sat: 0.15 }), // blossom, white
    pumpkin: [
        SOIL,
        { e: '1f34a', w: 44, x: -20, y: -2, hue: -8 }, // tangerines, the nearest round gourd
        { e: '1f34a', w: 50, x: 18, y: 8, mirror: true, hue: -8 },
    ],
};

// These must have a picture; a run that cannot draw one fails.
const MUST_HAVE = [
    'tree_1', 'tree_2', 'tree_3', 'tree_stump', 'rock_1', 'rock_2', 'rock_3', 'rock_4',
    'bush_1', 'bush_2', 'bush_3', 'crate_small', 'storm_crate', 'barrel', 'construction',
    'campfire_hearth', 'shelter_small', 'shelter_large', 'cloud_big', 'cloud_small', 'boat',
];

const CHARACTERS = ['knight', 'rogue', 'ranger', 'barbarian'];
// Feet of a 128 px frame of the character sheets.
const CHARACTER_ANCHOR = [64, 111];

// ---------------------------------------------------------------------------------------

// The sprite ids the look rules can ask for, given the game data: the candidates of every
// node kind, building and crop, and the sprites of the sky and the expedition.
function asked_sprite_ids(data) {
    const ids = new Set(['construction', 'farm_plot_empty', 'farm_plot_grown', 'farm_plot_sprout']);
    const node_ids = {
        tree: ['tree_stump', 'tree_1', 'tree_2', 'tree_3'],
        rock: ['rock_1', 'rock_2', 'rock_3', 'rock_4'],
        bush: ['bush_1', 'bush_2', 'bush_3'],
        beach_debris: ['beach_debris', 'crate_small'],
        storm_crate: ['storm_crate', 'crate_small_b', 'barrel'],
        fishing_spot: [],
        tide_pool: ['tide_pool', 'waterplant'],
    };
    for (const n of data.nodes) for (const id of node_ids[n.id] ?? [n.id]) ids.add(id);
    const building_ids = {
        campfire: ['campfire_hearth', 'campfire', 'barrel'],
        pantry: ['pantry', 'shelter_small'],
        barn: ['barn', 'shelter_large'],
        dock: ['dock', 'fence'],
        refinery: ['refinery', 'forge'],
        farm_plot: [],
    };
    for (const b of data.buildings) for (const id of building_ids[b.id] ?? [b.id]) ids.add(id);
    for (const c of data.crops) {
        ids.add(`farm_plot_${c.id}_ripe`);
        ids.add(`farm_plot_${c.id}_sprout`);
    }
    for (const id of ['cloud_big', 'cloud_small', 'chest_open', 'treasure_chest_open',
        'chest_sealed', 'tree_small_1', 'tree_small_2', 'palm', 'boat']) {
        ids.add(id);
    }
    return [...ids].sort();
}

function args() {
    const out = { tool: path.join(ROOT, 'build/tools/art_tool/art_tool'), out: ROOT };
    for (const a of process.argv.slice(2)) {
        const m = /^--(tool|out)=(.+)$/.exec(a);
        if (!m) throw new Error(`unknown option ${a}`);
        out[m[1]] = path.resolve(m[2]);
    }
    return out;
}

function fetch_package(pkg, tmp) {
    const json = execFileSync(
        'npm',
        ['pack', `${pkg.name}@${pkg.version}`, '--json', '--pack-destination', tmp],
        { cwd: tmp, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] },
    );
    const file = path.join(tmp, JSON.parse(json)[0].filename);
    const hash = 'sha512-' + createHash('sha512').update(fs.readFileSync(file)).digest('base64');
    if (hash !== pkg.integrity) throw new Error(`${pkg.name}@${pkg.version}: unexpected contents`);
    const dir = path.join(tmp, pkg.name.replace(/[@/]/g, '_'));
    fs.mkdirSync(dir);
    execFileSync('tar', ['-xzf', file, '-C', dir]);
    return path.join(dir, 'package');
}

// Removes the files of a generated kind that no table names any more.
function prune(dir, ext, keep, spare = () => false) {
    for (const f of fs.readdirSync(dir)) {
        if (f.endsWith(ext) && !keep.has(f) && !spare(f)) fs.rmSync(path.join(dir, f));
    }
}

function write_icons(flat_dir, out_dir) {
    const set = JSON.parse(fs.readFileSync(path.join(flat_dir, 'icons.json'), 'utf8'));
    const written = new Set();
    for (const [name, icon_name] of Object.entries(ICONS).sort(([a], [b]) => (a < b ? -1 : 1))) {
        const icon = set.icons[icon_name];
        if (!icon) throw new Error(`icon ${name}: no ${icon_name} in ${FLAT.name}`);
        const bad = UNSUPPORTED_SVG.find((t) => icon.body.includes(t));
        if (bad) throw new Error(`icon ${name}: ${icon_name} uses ${bad}`);
        const w = icon.width ?? set.width ?? 16, h = icon.height ?? set.height ?? 16;
        const l = icon.left ?? 0, t = icon.top ?? 0;
        const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" ` +
            `viewBox="${l} ${t} ${w} ${h}">${icon.body}</svg>\n`;
        fs.writeFileSync(path.join(out_dir, `${name}.svg`), svg);
        written.add(`${name}.svg`);
    }
    prune(out_dir, '.svg', written, (f) => DRAWN_ICONS.has(f));
}

function emoji_file(e3d_dir, code) {
    for (const f of [`${code}.webp`, `${code}-fe0f.webp`]) {
        const p = path.join(e3d_dir, 'assets', f);
        if (fs.existsSync(p)) return p;
    }
    throw new Error(`${E3D.name} has no picture for ${code}`);
}

function layer_job(e3d_dir, layer) {
    const { e, ...rest } = layer;
    return { src: emoji_file(e3d_dir, e), ...rest };
}

function footprint_of(spec, sizes) {
    if (spec.cloud) return [1, 1];
    if (Array.isArray(spec.fp)) return spec.fp;
    const size = sizes[spec.fp];
    if (!size) throw new Error(`no building ${spec.fp} in the game data`);
    return size;
}

// Objects as lines of `"key": value`, short arrays kept on one line.
function to_json(value, indent = '') {
    if (Array.isArray(value)) return `[${value.map((v) => to_json(v)).join(', ')}]`;
    if (value && typeof value === 'object') {
        const inner = indent + '  ';
        const keys = Object.keys(value);
        if (keys.length === 0) return '{}';
        return '{\n' + keys.map((k) => `${inner}${JSON.stringify(k)}: ${to_json(value[k], inner)}`)
            .join(',\n') + `\n${indent}}`;
    }
    return JSON.stringify(value);
}

const MIT = `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
`;

function license(what, pkg, holders, extra = '') {
    return `${what}
Fluent Emoji by Microsoft, from the npm package ${pkg.name} ${pkg.version},
converted by tools/art/make_art.mjs.
${extra}
MIT License

${holders.map((h) => `Copyright (c) ${h}`).join('\n')}

${MIT}`;
}

function main() {
    const opt = args();
    if (!fs.existsSync(opt.tool)) {
        throw new Error(`no art tool at ${opt.tool}: cmake --build build --target art_tool`);
    }
    const data = JSON.parse(fs.readFileSync(path.join(ROOT, 'data/gamedata.json'), 'utf8'));
    const sizes = Object.fromEntries(data.buildings.map((b) => [b.id, b.size]));
    const sprites = { ...SPRITES };
    for (const c of data.crops) {
        sprites[`farm_plot_${c.id}_ripe`] = { fp: 'farm_plot', layers: RIPE[c.id] ?? null };
        sprites[`farm_plot_${c.id}_sprout`] = { fp: 'farm_plot', layers: null };
    }
    const asked = asked_sprite_ids(data);
    for (const id of asked) if (!(id in sprites)) throw new Error(`sprite ${id}: not in the table`);
    for (const it of data.items) {
        if (!ITEMS[it.id]) throw new Error(`item ${it.id}: not in the table`);
    }

    const dirs = {
        icons: path.join(opt.out, 'assets/icons'),
        items: path.join(opt.out, 'assets/items'),
        sprites: path.join(opt.out, 'assets/sprites'),
    };
    for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true });

    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tavu-art-'));
    try {
        const flat_dir = fetch_package(FLAT, tmp);
        const e3d_dir = fetch_package(E3D, tmp);
        write_icons(flat_dir, dirs.icons);

        const jobs = { items: [], sprites: [] };
        const item_files = new Set();
        for (const it of data.items) {
            jobs.items.push({
                out: path.join(dirs.items, `${it.id}.png`),
                size: 256,
                layer: layer_job(e3d_dir, ITEMS[it.id]),
            });
            item_files.add(`${it.id}.png`);
        }
        const ids = Object.keys(sprites).sort();
        for (const id of ids) {
            const spec = sprites[id];
            if (!spec.layers) continue;
            const [w, h] = footprint_of(spec, sizes);
            const [min_w, max_w] = spec.cloud ? [200, 320] : [40 * (w + h), 64 * (w + h)];
            jobs.sprites.push({
                out: path.join(dirs.sprites, `${id}.png`),
                min_w,
                max_w,
                layers: spec.layers.map((l) => layer_job(e3d_dir, l)),
            });
        }
        const jobs_file = path.join(tmp, 'jobs.json');
        const results_file = path.join(tmp, 'results.json');
        fs.writeFileSync(jobs_file, JSON.stringify(jobs));
        execFileSync(opt.tool, [jobs_file, results_file], { stdio: 'inherit' });
        const results = JSON.parse(fs.readFileSync(results_file, 'utf8')).sprites;
        prune(dirs.items, '.png', item_files);

        const catalogue = {};
        const sprite_files = new Set();
        for (const id of ids) {
            const spec = sprites[id];
            const entry = {};
            if (spec.layers) {
                const r = results[path.join(dirs.sprites, `${id}.png`)];
                entry.file = `${id}.png`;
                entry.anchor = r.anchor;
                sprite_files.add(entry.file);
            } else if (MUST_HAVE.includes(id)) {
                throw new Error(`sprite ${id}: must have a picture`);
            }
            entry.footprint = footprint_of(spec, sizes);
            catalogue[id] = entry;
        }
        const characters = {};
        for (const name of CHARACTERS) {
            characters[name] = {
                idle: `${name}_idle.png`,
                walk: `${name}_walk.png`,
                anchor: CHARACTER_ANCHOR,
            };
        }
        fs.writeFileSync(path.join(dirs.sprites, 'sprites.json'),
            to_json({ sprites: catalogue, characters }) + '\n');
        // The character sheets beside the sprites are drawn by tools/sheet_gen.
        prune(dirs.sprites, '.png', sprite_files, (f) => /_(idle|walk)\.png$/.test(f));

        fs.writeFileSync(path.join(dirs.icons, 'LICENSE'),
            license('The icons in this folder (*.svg) are', FLAT, ['Microsoft Corporation.']));
        fs.writeFileSync(path.join(dirs.items, 'LICENSE'),
            license('The item pictures in this folder (*.png) are', E3D,
                ['Microsoft Corporation.', '2023 LobeHub']));
        fs.writeFileSync(path.join(dirs.sprites, 'LICENSE'),
            license('The sprites in this folder listed under "sprites" in sprites.json are', E3D,
                ['Microsoft Corporation.', '2023 LobeHub'],
                '\nThe character sheets here (*_idle.png, *_walk.png) and the terrain atlas\n' +
                '(assets/tiles) are this game\'s own work, drawn by its tools.\n'));

        const none = ids.filter((id) => !sprites[id].layers);
        console.log(`art saved: ${Object.keys(ICONS).length} icons, ${jobs.items.length} items, ` +
            `${jobs.sprites.length} sprites (no picture: ${none.join(', ') || 'none'})`);
    } finally {
        fs.rmSync(tmp, { recursive: true, force: true });
    }
}

try {
    main();
} catch (e) {
    console.error(`make_art: ${e.message}`);
    process.exit(1);
}
