// The core's byte face as the page reaches it: through the WebAssembly
// module and its binding, under node. The cases are the desktop core's
// (palette_test.cpp) that do not need a file system.
//
// node web_core_test.mjs path/to/quillfen_web.js

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import test from 'node:test';

const corePath = process.argv[2];
if (!corePath) {
    console.error('usage: node web_core_test.mjs QUILLFEN_WEB_JS');
    process.exit(2);
}
const core = await createRequire(import.meta.url)(resolve(corePath))();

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

test('.dat is always added to the chosen name', () => {
    for (const [chosen, written] of [
        ['pal0-sky', 'pal0-sky.dat'],
        ['pal0-sky.dat', 'pal0-sky.dat.dat'],
        ['Pal0 Sky', 'Pal0 Sky.dat'],
        ['sky.', 'sky..dat'],
        ['ciel étoilé 空', 'ciel étoilé 空.dat'],
    ])
        assert.equal(core.ccall('quillfen_save_target_name', 'string', ['string'], [chosen]), written);
});
