'use strict';
// The page's side of Quillfen: it reads files, shows texts and saves the
// result, into a folder that the user chose where the browser can write to
// one, and as a download elsewhere. Every check and the rotation happen in
// the WebAssembly core.
(() => {
    const paletteTypes = [{ description: 'Vellomar Palette', accept: { 'application/x-vellomar-palette': ['.dat'] } }];
    // The File System Access API: Chromium browsers on the desktop have it.
    const canChooseFolder = typeof window.showDirectoryPicker === 'function';
    const canPickFile = typeof window.showOpenFilePicker === 'function';
    const needsWebAssembly = 'Quillfen needs WebAssembly, which this browser has turned off.';
    const siteRefusesWebAssembly = 'Quillfen needs WebAssembly, which this site does not allow.';
    const couldNotStart = "Quillfen could not start; the browser's console says why.";

    const openButton = document.getElementById('open');
    const saveButton = document.getElementById('save');
    const fileInput = document.getElementById('file');
    const message = document.getElementById('message');
    const loaded = document.getElementById('loaded');
    const dialog = document.getElementById('save-dialog');
    const nameInput = document.getElementById('save-name');
    const saveWhere = document.getElementById('save-where');
    const chooseFolderButton = document.getElementById('choose-folder');
    const nameError = document.getElementById('save-error');
    const starting = document.getElementById('starting');

    let core = null;
    let lastName = '';
    // The loaded palette's handle, where the browser gave one: the pickers
    // start beside it.
    let paletteHandle = null;
    // The folder chosen for saves: kept while the page is open, stored nowhere.
    let folder = null;
    // Counts the opens begun, so that one that ends after a later one began
    // is dropped: the palette chosen last is the one loaded.
    let opensBegun = 0;

    function show(text, isError) {
        // Emptied first, so that the same text twice is announced twice.
        message.textContent = '';
        message.classList.toggle('error', isError);
        message.textContent = text;
    }

    // readFile answers the File; handle is the palette's FileSystemFileHandle,
    // or a promise of it, or null.
    async function openPalette(readFile, handle) {
        const open = ++opensBegun;
        const capacity = core._quillfen_input_capacity();
        let file = null;
        let bytes = null;
        try {
            file = await readFile();
            // No more than the core needs to tell a palette from a longer file.
            bytes = new Uint8Array(await file.slice(0, capacity).arrayBuffer());
        } catch (error) {
            bytes = null;
        }
        const fileHandle = await Promise.resolve(handle).catch(() => null);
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
        paletteHandle = fileHandle;
    }

    const openHandle = (handle) => openPalette(() => handle.getFile(), handle);

    // The run time's code for a browser's error that the window has a text
    // for, or undefined.
    const failureCode = (error) =>
        ({
            NotAllowedError: core._quillfen_file_access_denied(), // permission withdrawn or refused
            SecurityError: core._quillfen_file_access_denied(),
            NoModificationAllowedError: core._quillfen_file_access_denied(), // another writer holds the file
            TypeMismatchError: core._quillfen_file_access_denied(), // a folder of that name
            QuotaExceededError: core._quillfen_disk_full(),
            NotFoundError: core._quillfen_invalid_filename(), // the folder is gone
            TypeError: core._quillfen_invalid_filename(), // a name that the browser does not allow
        })[error.name];

    // The text that the window shows for a failed save, for the browser's
    // error: its codes are the run time's, and the core words them.
    function saveFailureMessage(error) {
        const code = failureCode(error);
        if (code === undefined)
            return `I/O error (${error.name}: ${error.message})`;
        return core.UTF8ToString(core._quillfen_inout_error_message(code));
    }

    function download(target, bytes) {
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = target;
        link.click();
        // Some browsers read the bytes only after the click has returned:
        // the address is kept a while, then let go.
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    // Writes target into the chosen folder, replacing a file of that name.
    // Chromium writes into a swap file beside it and puts it in the file's
    // place only on close, so a write that fails leaves the earlier file
    // whole; the swap file is removed (abort). A new name is written under a
    // temporary one and moved to its own once complete, so that a save cut
    // short leaves no part of a palette under it; where the browser cannot
    // move a file, the save must first create an empty one, which a full
    // disk can leave behind even when the creation itself fails: an empty
    // file of that name is removed.
    async function writeIntoFolder(target, bytes) {
        try {
            await writeOnce(target, bytes);
        } catch (error) {
            // The browser may let the permission lapse while the page is
            // open: asked again, on the click that saves, and tried once more.
            if (error.name !== 'NotAllowedError' || typeof folder.requestPermission !== 'function' ||
                (await folder.requestPermission({ mode: 'readwrite' })) !== 'granted')
                throw error;
            await writeOnce(target, bytes);
        }
    }

    async function writeOnce(target, bytes) {
        let file = null;
        try {
            file = await folder.getFileHandle(target);
        } catch (error) {
            if (error.name !== 'NotFoundError')
                throw error;
        }
        await removeLeftovers();
        if (file)
            return writeInto(file, bytes);
        if (typeof FileSystemFileHandle.prototype.move === 'function' && (await writeAndMove(target, bytes)))
            return;
        await createAndWrite(target, bytes);
    }

    async function writeInto(file, bytes) {
        const writable = await file.createWritable();
        try {
            await writable.write(bytes);
            await writable.close();
        } catch (error) {
            await writable.abort().catch(() => {});
            throw error;
        }
    }

    // The page's temporary files: a dot first, which hides them in most file
    // managers, and no ".dat", so that none passes for a palette; short, so
    // that the browser's swap file beside one still has a name it can use.
    // A browser that ended mid-write can leave that swap file too.
    const isTemporaryName = (name) => /^\.quillfen-[0-9a-f]{16}\.tmp(\.crswap)?$/.test(name);
    function temporaryName() {
        const random = crypto.getRandomValues(new Uint8Array(8));
        return `.quillfen-${Array.from(random, (byte) => byte.toString(16).padStart(2, '0')).join('')}.tmp`;
    }

    // A save cut short (the tab closed, the browser ended) leaves its
    // temporary file: removed at the next save into the folder. One that
    // another page is still writing is locked by the browser, and stays.
    async function removeLeftovers() {
        const leftovers = [];
        try {
            for await (const name of folder.keys()) {
                if (isTemporaryName(name))
                    leftovers.push(name);
            }
        } catch (error) {
            // Tried again at the next save; the save says what is wrong.
        }
        for (const name of leftovers)
            await folder.removeEntry(name).catch(() => {});
    }

    // The move replaces a file that another program made under target
    // meanwhile, as the save would have replaced it had it been there.
    // Answers false, and leaves nothing, where the move fails for a reason
    // that the window has no text for (a browser whose move() serves only
    // its private file system may refuse it for a folder on the disk; a
    // folder made under target meanwhile): the save then goes the way it
    // goes without a move, which says what is wrong.
    async function writeAndMove(target, bytes) {
        const name = temporaryName();
        const removeTemporary = () => folder.removeEntry(name).catch(() => {});
        let file;
        try {
            file = await folder.getFileHandle(name, { create: true });
            await writeInto(file, bytes);
        } catch (error) {
            await removeTemporary();
            throw error;
        }
        try {
            await file.move(target);
            return true;
        } catch (error) {
            await removeTemporary();
            if (failureCode(error) !== undefined)
                throw error;
            return false;
        }
    }

    async function createAndWrite(target, bytes) {
        try {
            await writeInto(await folder.getFileHandle(target, { create: true }), bytes);
        } catch (error) {
            await removeIfEmpty(target).catch(() => {});
            throw error;
        }
    }

    async function removeIfEmpty(name) {
        const file = await folder.getFileHandle(name);
        if ((await file.getFile()).size === 0)
            await folder.removeEntry(name);
    }

    // The file name that the core gives for a chosen name, or '' for a name
    // that cannot be saved as it stands. The name goes in as UTF-16
    // units, no more than the core's input holds, with its whole length.
    function targetName(chosenName) {
        const taken = Math.min(chosenName.length, core._quillfen_name_input_capacity());
        const input = core._quillfen_name_input() / 2;
        for (let i = 0; i < taken; ++i)
            core.HEAPU16[input + i] = chosenName.charCodeAt(i);
        return core.UTF8ToString(core._quillfen_save_target_name(chosenName.length));
    }

    async function save(target) {
        const sky = core._quillfen_build_sky_palette();
        const bytes = core.HEAPU8.slice(sky, sky + core._quillfen_palette_file_size());
        if (!folder) {
            download(target, bytes);
        } else {
            show('', false);
            saveButton.disabled = true;
            try {
                await writeIntoFolder(target, bytes);
            } catch (error) {
                show(saveFailureMessage(error), true);
                return;
            } finally {
                saveButton.disabled = false;
            }
        }
        // Handed to the browser, or in the folder: of a download, whether the
        // browser wrote the file, no page is told.
        show(core.UTF8ToString(core._quillfen_converted_notice()), false);
    }

    function sayWhere() {
        if (folder)
            saveWhere.textContent = `Saves into the folder “${folder.name}”, replacing a file of that name.`;
        else if (canChooseFolder)
            saveWhere.textContent = 'Your browser saves into its downloads folder, unless you choose a folder.';
        else if (!window.isSecureContext)
            // Browsers offer the folder picker to secure pages only.
            saveWhere.textContent =
                'Your browser saves into its downloads folder: saving into a folder you choose needs a secure (https) address.';
        else
            saveWhere.textContent = 'Your browser saves into its downloads folder.';
    }

    openButton.addEventListener('click', async () => {
        if (!canPickFile) {
            fileInput.click();
            return;
        }
        let handles;
        try {
            handles = await window.showOpenFilePicker({ types: paletteTypes, ...startBeside() });
        } catch (error) {
            if (error.name !== 'AbortError')
                fileInput.click();
            return;
        }
        openHandle(handles[0]);
    });
    fileInput.addEventListener('change', () => {
        const file = fileInput.files[0];
        // Cleared, so that choosing the same file again opens it again.
        fileInput.value = '';
        if (file)
            openPalette(async () => file, null);
    });

    const startBeside = () => (paletteHandle ? { startIn: paletteHandle } : {});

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
        sayWhere();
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
    document.getElementById('folder-buttons').hidden = !canChooseFolder;
    chooseFolderButton.addEventListener('click', async () => {
        try {
            folder = await window.showDirectoryPicker({ mode: 'readwrite', ...startBeside() });
        } catch (error) {
            // Cancelled: the folder chosen before, if any, stays.
        }
        sayWhere();
        nameInput.focus();
    });

    // A palette dropped anywhere on the page, or handed over by the system,
    // opens as if it had been chosen. While one of the page's dialogs is open
    // (the name is asked for), the page takes none.
    const takesPalettes = () => core && !document.querySelector('dialog[open]');
    let dragDepth = 0;
    const takesDrops = (event) => takesPalettes() && event.dataTransfer.types.includes('Files');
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
        if (files.length === 1) {
            // Asked for at once: the drop's items are gone once it returns.
            const item = event.dataTransfer.items[0];
            const handle =
                item && typeof item.getAsFileSystemHandle === 'function'
                    ? item.getAsFileSystemHandle().then((h) => (h && h.kind === 'file' ? h : null))
                    : null;
            openPalette(async () => files[0], handle);
        } else if (files.length > 1)
            show(core.UTF8ToString(core._quillfen_one_palette_at_a_time()), true);
    });

    // A worker that the host served broken keeps and serves nothing (an
    // empty sw.js parses, and installs); Quillfen's answers the page. It may
    // have to be started first, which takes far less than the wait.
    const answersAsQuillfen = (worker) =>
        new Promise((answered) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = (event) => answered(event.data === 'quillfen');
            worker.postMessage('quillfen?', [channel.port2]);
            setTimeout(() => answered(false), 5000);
        });

    // The registration's active worker, once there is one. A first install
    // that fails (a policy that leaves the worker no fetch, a storage quota
    // too small for the site) leaves none, and serviceWorker.ready would
    // wait for ever: that is a failure.
    async function activeWorker(registration) {
        while (!registration.active) {
            const worker = registration.installing || registration.waiting;
            if (!worker)
                throw new Error('its service worker did not install');
            await new Promise((changed) => worker.addEventListener('statechange', changed, { once: true }));
        }
        return registration.active;
    }

    function coreReady(module) {
        core = module;
        openButton.textContent = core.UTF8ToString(core._quillfen_open_palette_caption());
        saveButton.textContent = core.UTF8ToString(core._quillfen_save_sky_palette_caption());
        document.getElementById('save-title').textContent = saveButton.textContent;
        document.getElementById('main-buttons').hidden = false;
        openButton.disabled = false;
        // A palette that the system hands over ("Open with", once installed)
        // opens as a dropped one does; launches wait in the queue until now.
        if ('launchQueue' in window) {
            window.launchQueue.setConsumer((launch) => {
                if (!takesPalettes())
                    return;
                if (launch.files.length === 1)
                    openHandle(launch.files[0]);
                else if (launch.files.length > 1)
                    show(core.UTF8ToString(core._quillfen_one_palette_at_a_time()), true);
            });
        }
        starting.remove();
        document.documentElement.dataset.ready = '';
        performance.mark('quillfen-ready');
        // The site's page names its manifest and keeps itself for offline
        // use; the one-file page does neither. Where the browser cannot keep
        // it (no service workers here, or the registration refused), the
        // page says so and works as long as the site can be reached.
        if (document.querySelector('link[rel="manifest"]')) {
            const cannotKeep = (error) => {
                if (error)
                    console.error('Quillfen could not be kept for offline use:', error);
                document.getElementById('offline').hidden = false;
            };
            if ('serviceWorker' in navigator) {
                navigator.serviceWorker
                    .register('sw.js', { updateViaCache: 'none' })
                    .then(activeWorker)
                    .then(answersAsQuillfen)
                    .then((answers) => answers || cannotKeep(new Error('its service worker does not answer: is sw.js whole on the host?')))
                    .catch(cannotKeep);
            } else {
                cannotKeep(null);
            }
        }
    }

    // Without WebAssembly, or where it fails to start, the buttons stay off
    // and the page says why: the browser lacks it, or the site's policy
    // refused its compilation, which the browser reports as a violation of
    // 'wasm-eval', a task after the error; anything else goes to the console.
    let coreFailed = false;
    let wasmRefused = false;
    const sayWhyNotStarted = () => {
        if (typeof WebAssembly === 'undefined')
            show(needsWebAssembly, true);
        else
            show(wasmRefused ? siteRefusesWebAssembly : couldNotStart, true);
    };
    document.addEventListener('securitypolicyviolation', (event) => {
        if (event.blockedURI !== 'wasm-eval')
            return;
        wasmRefused = true;
        if (coreFailed)
            sayWhyNotStarted();
    });
    function coreFailure(error) {
        if (coreFailed)
            return;
        coreFailed = true;
        console.error('Quillfen could not start:', error);
        starting.remove();
        setTimeout(sayWhyNotStarted, 0);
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
            // Emscripten's hook for a page that starts the module itself: it
            // returns {} at once, and the instance follows through the
            // callback, which the module waits for. The module is compiled
            // and started without a compilation in the background where the
            // browser allows: for one this small, that and the trips through
            // the event loop around it would cost more than the compilation.
            instantiateWasm(imports, receiveInstance) {
                Promise.resolve()
                    .then(() => {
                        try {
                            return new WebAssembly.Instance(new WebAssembly.Module(wasm), imports);
                        } catch (error) {
                            // Some browsers compile only the smallest modules so.
                            return WebAssembly.instantiate(wasm, imports).then((result) => result.instance);
                        }
                    })
                    .then((instance) => receiveInstance(instance))
                    .catch(coreFailure);
                return {};
            },
        }).then(coreReady, coreFailure);
    } catch (error) {
        coreFailure(error);
    }
})();
