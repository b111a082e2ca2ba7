'use strict';
// The page's side of Quillfen: it reads files, shows texts and downloads the
// result. Every check and the rotation happen in the WebAssembly core.
(() => {
    const onePaletteAtATime = 'Quillfen takes one palette at a time: drop a single file.';

    const openButton = document.getElementById('open');
    const saveButton = document.getElementById('save');
    const fileInput = document.getElementById('file');
    const message = document.getElementById('message');
    const dialog = document.getElementById('save-dialog');
    const nameInput = document.getElementById('save-name');

    let core = null;
    let lastName = '';

    function show(text, isError) {
        // Emptied first, so that the same text twice is announced twice.
        message.textContent = '';
        message.classList.toggle('error', isError);
        message.textContent = text;
    }

    async function openPalette(file) {
        const capacity = core._quillfen_input_capacity();
        let result;
        try {
            // No more than the core needs to tell a palette from a longer file.
            const bytes = new Uint8Array(await file.slice(0, capacity).arrayBuffer());
            core.HEAPU8.set(bytes, core._quillfen_input());
            result = core._quillfen_load(bytes.length);
        } catch (error) {
            result = core._quillfen_cannot_read();
        }
        const failure = core.UTF8ToString(core._quillfen_load_failure_message(result));
        if (failure) {
            show(failure, true);
            return;
        }
        show('', false);
        saveButton.disabled = false;
    }

    function save(chosenName) {
        const sky = core._quillfen_build_sky_palette();
        const bytes = core.HEAPU8.slice(sky, sky + core._quillfen_palette_file_size());
        const target = core.ccall('quillfen_save_target_name', 'string', ['string'], [chosenName]);
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = target;
        link.click();
        // Some browsers read the bytes only after the click has returned:
        // the address is kept a while, then let go.
        setTimeout(() => URL.revokeObjectURL(url), 60000);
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

    saveButton.addEventListener('click', () => {
        nameInput.value = lastName;
        dialog.showModal();
        nameInput.select();
    });
    document.getElementById('save-form').addEventListener('submit', (event) => {
        event.preventDefault();
        const chosenName = nameInput.value;
        if (!chosenName)
            return;
        lastName = chosenName;
        dialog.close();
        save(chosenName);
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

    QuillfenCore().then((module) => {
        core = module;
        openButton.disabled = false;
        document.documentElement.dataset.ready = '';
        performance.mark('quillfen-ready');
    });
})();
