// The core's byte face as the page reaches it: through the WebAssembly
// module and its binding, under node. The cases are the desktop core's
// (palette_test.cpp) that do not need a file system.
//
// node web_core_test.mjs path/to/quillfen_web.js

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import test from 'node:test';

const corePath = process.argv[2];
if (!corePath) {
    console.error('usage: node web_core_test.mjs QUILLFEN_WEB_JS');
    process.exit(2);
}
// The WebAssembly beside the script, handed over as the page hands it.
const wasmBinary = readFileSync(resolve(corePath).replace(/\.js$/, '.wasm'));
const core = await createRequire(import.meta.url)(resolve(corePath))({ wasmBinary });

const PaletteFileSize = 1024;

// Entry k of a palette whose entries all differ, and whose four bytes do too.
const numberedEntry = (k) => [k & 0xff, 0xff - (k & 0xff), (k & 0xff) ^ 0x5a, 0xa5];

function numberedPaletteBytes() {
    const bytes = new Uint8Array(PaletteFileSize);
    for (let k = 0; k < 256; ++k)
        bytes.set(numberedEntry(k), 4 * k);
    return bytes;
}

// Loads bytes as the page does: no more than the input holds, and the
// length of what was copied in.
function load(bytes) {
    const taken = bytes.subarray(0, core._quillfen_input_capacity());
    core.HEAPU8.set(taken, core._quillfen_input());
    return message(core._quillfen_load(taken.length));
}

const message = (result) => core.UTF8ToString(core._quillfen_load_failure_message(result));

function skyPalette() {
    const sky = core._quillfen_build_sky_palette();
    return core.HEAPU8.slice(sky, sky + core._quillfen_palette_file_size());
}

const rotated = (bytes) => Uint8Array.from([...bytes.subarray(112 * 4), ...bytes.subarray(0, 112 * 4)]);

test('the sky palette starts at entry 112 and wraps around', () => {
    assert.equal(load(numberedPaletteBytes()), '');
    const sky = skyPalette();
    assert.equal(sky.length, PaletteFileSize);
    for (let i = 0; i < 256; ++i)
        assert.deepEqual([...sky.subarray(4 * i, 4 * i + 4)], numberedEntry((i + 112) % 256), `sky entry ${i}`);
    assert.deepEqual(skyPalette(), sky, 'building again changes nothing: the source stays as loaded');

    // Rotating the output once more moves every entry on by another 144.
    assert.equal(load(sky), '');
    assert.deepEqual(skyPalette(), rotated(rotated(numberedPaletteBytes())));
});

test('only buffers of exactly 1024 bytes load', () => {
    for (const [size, expected] of [
        [0, 'Invalid Palette Size'],
        [1, 'Invalid Palette Size'],
        [1023, 'Invalid Palette Size'],
        [1024, ''],
        [1025, 'Invalid Palette Size'],
        [1100, 'Invalid Palette Size'],
        [1 << 20, 'Invalid Palette Size'],
    ]) {
        const bytes = new Uint8Array(size).fill(0x77);
        bytes.set(numberedPaletteBytes().subarray(0, size));
        assert.equal(load(new Uint8Array(PaletteFileSize).fill(0x11)), '');
        assert.equal(load(bytes), expected, `${size} bytes`);
        const wanted = expected === '' ? numberedPaletteBytes() : new Uint8Array(PaletteFileSize).fill(0x11);
        assert.deepEqual(skyPalette(), rotated(wanted), `${size} bytes: the palette loaded afterwards`);
    }
});

test('a length past the input is refused, not read beyond it', () => {
    assert.equal(load(numberedPaletteBytes()), '');
    assert.equal(message(core._quillfen_load(core._quillfen_input_capacity() + 1)), 'Invalid Palette Size');
    assert.equal(message(core._quillfen_load(0xffffffff)), 'Invalid Palette Size');
    assert.deepEqual(skyPalette(), rotated(numberedPaletteBytes()));
});

test('a failed load keeps the last good palette and says why', () => {
    assert.equal(load(numberedPaletteBytes()), '');
    assert.equal(load(new Uint8Array(1100).fill(0xee)), 'Invalid Palette Size');
    assert.equal(message(core._quillfen_cannot_read()), 'Cannot Open Palette');
    assert.deepEqual(skyPalette(), rotated(numberedPaletteBytes()));
});

// Hands a name to the core as the page does: the UTF-16 units that fit in
// the name input, and the name's whole length.
function targetName(chosen) {
    const taken = Math.min(chosen.length, core._quillfen_name_input_capacity());
    const units = new Uint16Array(taken);
    for (let i = 0; i < taken; ++i)
        units[i] = chosen.charCodeAt(i);
    core.HEAPU16.set(units, core._quillfen_name_input() / 2);
    return core.UTF8ToString(core._quillfen_save_target_name(chosen.length)) || null;
}

test('a name is downloaded as it stands with .dat added, or refused', () => {
    for (const [chosen, written] of [
        ['pal0-sky', 'pal0-sky.dat'],
        ['pal0-sky.dat', 'pal0-sky.dat.dat'],
        ['Pal0 Sky', 'Pal0 Sky.dat'],
        ['ciel étoilé 空', 'ciel étoilé 空.dat'],
        ['😀', '😀.dat'],
        ['-#;,', '-#;,.dat'],
        ['a b\u3000c', 'a b\u3000c.dat'],
        // 180 bytes of UTF-8, and ".dat": 184, what Firefox ESR 140 keeps in a
        // downloads folder whose path has 65 bytes.
        ['a'.repeat(180), `${'a'.repeat(180)}.dat`],
        ['é'.repeat(90), `${'é'.repeat(90)}.dat`],
        ['😀'.repeat(45), `${'😀'.repeat(45)}.dat`],
        // Names that file systems or browsers refuse or change.
        ['', null],
        [' ', null],
        ['   ', null],
        ...[...'/\\:*?"<>|'].map((c) => [`a${c}b`, null]),
        ['a\u0000b', null],
        ['a\tb', null],
        ['a\u007fb', null],
        ['a\u0085b', null],
        ['x\u202ey', null], // right-to-left override
        ['x\u200by', null], // zero-width space
        ['x\ufeffy', null],
        ['x\u{e0001}y', null], // a format character beyond the first plane
        ['x\ufffey', null], // a noncharacter
        ['x\u{1fffe}y', null], // one beyond the first plane
        ['x\ud800y', null], // unpaired surrogates
        ['x\udc00', null],
        ['x\ud800', null],
        ['.', null],
        ['..', null],
        ['.sky', null],
        ['../sky', null],
        ['sky.', null],
        ['sky ', null],
        [' sky', null],
        ['\u3000sky', null],
        ['sky\u3000', null],
        ['sky\u00a0', null],
        ['~sky', null],
        ['a~b', null], // WebKit writes a_b
        ['sky%2Fa', null], // Firefox writes sky_2Fa
        ...['\u00a0', '\u1680', '\u2002', '\u202f', '\u205f', '\u2028', '\u2029'].map((c) => [`a${c}b`, null]),
        ['a  b', null], // Firefox writes one space
        ['a \u3000b', null],
        ['a'.repeat(181), null],
        ['é'.repeat(90) + 'a', null],
        ['😀'.repeat(46), null],
        ['a'.repeat(70000), null],
    ])
        assert.equal(targetName(chosen), written, JSON.stringify(chosen.slice(0, 20)));
});

test('a name longer than the input is refused, not read beyond it', () => {
    assert.equal(load(numberedPaletteBytes()), '');
    for (const length of [core._quillfen_name_input_capacity() + 1, 0xffffffff])
        assert.equal(core._quillfen_save_target_name(length), 0, `${length}`);
    assert.deepEqual(skyPalette(), rotated(numberedPaletteBytes()));
    assert.equal(core.UTF8ToString(core._quillfen_invalid_name_message()), 'The name chosen is not a valid file name.');
});
