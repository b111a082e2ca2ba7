'use strict';
// The page's side of Quillfen: it reads files, shows texts and downloads the
// result. Every check and the rotation happen in the WebAssembly core.
(() => {
    const onePaletteAtATime = 'Quillfen takes one palette at a time: drop a single file.';
    const needsWebAssembly = 'Quillfen needs WebAssembly, which this browser has turned off.';

    const openButton = document.getElementById('open');
    const saveButton = document.getElementById('save');
    const fileInput = document.getElementById('file');
    const message = document.getElementById('message');
    const loaded = document.getElementById('loaded');
    const dialog = document.getElementById('save-dialog');
    const nameInput = document.getElementById('save-name');
    const nameError = document.getElementById('save-error');

    let core = null;
    let lastName = '';
    // Counts the opens begun, so that one that ends after a later one began
    // is dropped: the palette chosen last is the one loaded.
    let opensBegun = 0;

    function show(text, isError) {
        // Emptied first, so that the same text twice is announced twice.
        message.textContent = '';
        message.classList.toggle('error', isError);
        message.textContent = text;
    }

    async function openPalette(file) {
        const open = ++opensBegun;
        const capacity = core._quillfen_input_capacity();
        let bytes = null;
        try {
            // No more than the core needs to tell a palette from a longer file.
            bytes = new Uint8Array(await file.slice(0, capacity).arrayBuffer());
        } catch (error) {
            bytes = null;
        }
        if (open !== opensBegun)
            return;
        let result;
        if (bytes) {
            core.HEAPU8.set(bytes, core._quillfen_input());
            result = core._quillfen_load(bytes.length);
        } else {
            result = core._quillfen_cannot_read();
        }
        const failure = core.UTF8ToString(core._quillfen_load_failure_message(result));
        if (failure) {
            show(failure, true);
            return;
        }
        show('', false);
        loaded.textContent = '';
        loaded.textContent = `Loaded palette: ${file.name}`;
        saveButton.disabled = false;
    }

    // The file name that the core gives for a chosen name, or '' for a name
    // that cannot be downloaded as it stands. The name goes in as UTF-16
    // units, no more than the core's input holds, with its whole length.
    function targetName(chosenName) {
        const taken = Math.min(chosenName.length, core._quillfen_name_input_capacity());
        const input = core._quillfen_name_input() / 2;
        for (let i = 0; i < taken; ++i)
            core.HEAPU16[input + i] = chosenName.charCodeAt(i);
        return core.UTF8ToString(core._quillfen_save_target_name(chosenName.length));
    }

    function save(target) {
        const sky = core._quillfen_build_sky_palette();
        const bytes = core.HEAPU8.slice(sky, sky + core._quillfen_palette_file_size());
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = target;
        link.click();
        // Some browsers read the bytes only after the click has returned:
        // the address is kept a while, then let go.
        setTimeout(() => URL.revokeObjectURL(url), 60000);
        // Handed to the browser: whether it wrote the file, no page is told.
        show(core.UTF8ToString(core._quillfen_converted_notice()), false);
    }

    openButton.addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', () => {
        const file = fileInput.files[0];
        // Cleared, so that choosing the same file again opens it again.
        fileInput.value = '';
        if (file)
            openPalette(file);
    });

    function showNameError(text) {
        // Emptied first, as in show().
        nameError.textContent = '';
        nameError.textContent = text;
        nameInput.toggleAttribute('aria-invalid', text !== '');
    }

    saveButton.addEventListener('click', () => {
        // What the last save or open said is no longer news.
        show('', false);
        showNameError('');
        nameInput.value = lastName;
        dialog.showModal();
        nameInput.select();
    });
    nameInput.addEventListener('input', () => showNameError(''));
    document.getElementById('save-form').addEventListener('submit', (event) => {
        event.preventDefault();
        const chosenName = nameInput.value;
        const target = targetName(chosenName);
        if (!target) {
            // Kept open with the name, to be mended.
            showNameError(core.UTF8ToString(core._quillfen_invalid_name_message()));
            nameInput.focus();
            return;
        }
        lastName = chosenName;
        dialog.close();
        save(target);
    });
    document.getElementById('save-cancel').addEventListener('click', () => dialog.close());

    // A palette dropped anywhere on the page opens as if it had been chosen.
    // While the name is asked for, the page takes no drop.
    let dragDepth = 0;
    const takesDrops = (event) => core && !dialog.open && event.dataTransfer.types.includes('Files');
    document.addEventListener('dragenter', (event) => {
        if (!takesDrops(event))
            return;
        dragDepth += 1;
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => {
        dragDepth = Math.max(0, dragDepth - 1);
        if (dragDepth === 0)
            document.body.classList.remove('dragging');
    });
    document.addEventListener('dragover', (event) => {
        // Without this the browser would open the file itself.
        event.preventDefault();
        event.dataTransfer.dropEffect = takesDrops(event) ? 'copy' : 'none';
    });
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        dragDepth = 0;
        document.body.classList.remove('dragging');
        if (!takesDrops(event))
            return;
        const files = event.dataTransfer.files;
        if (files.length === 1)
            openPalette(files[0]);
        else if (files.length > 1)
            show(onePaletteAtATime, true);
    });

    function coreReady(module) {
        core = module;
        openButton.disabled = false;
        document.documentElement.dataset.ready = '';
        performance.mark('quillfen-ready');
    }

    // Without WebAssembly, or where it fails to start, the buttons stay off
    // and the page says why.
    let coreFailed = false;
    function coreFailure() {
        if (coreFailed)
            return;
        coreFailed = true;
        show(needsWebAssembly, true);
    }

    function base64Bytes(text) {
        if (Uint8Array.fromBase64)
            return Uint8Array.fromBase64(text);
        const binary = atob(text);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; ++i)
            bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    try {
        const wasm = base64Bytes(document.getElementById('core-wasm').textContent.trim());
        QuillfenCore({
            // The module is compiled and started at once: for one this small,
            // a compilation in the background and the trips through the event
            // loop around it would cost more than the compilation itself.
            instantiateWasm(imports, receiveInstance) {
                let instance = null;
                try {
                    instance = new WebAssembly.Instance(new WebAssembly.Module(wasm), imports);
                } catch (error) {
                    // Some browsers compile only the smallest modules so.
                    Promise.resolve()
                        .then(() => WebAssembly.instantiate(wasm, imports))
                        .then((result) => receiveInstance(result.instance))
                        .catch(coreFailure);
                }
                try {
                    if (instance)
                        receiveInstance(instance);
                } catch (error) {
                    coreFailure();
                }
                return {};
            },
        }).then(coreReady, coreFailure);
    } catch (error) {
        coreFailure();
    }
})();
