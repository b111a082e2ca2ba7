// The form layer on the Win32 API itself: a window of our own class with
// push buttons and static labels, the common file dialogs, MessageBoxW and
// the common controls' task dialog. Texts and names are UTF-8 in the form
// layer and UTF-16 in the wide calls that it makes.

#include "forms/forms.h"
#include "forms/win32/native.h"
#include "runtime/arguments.h"
#include "runtime/inout_error.h"
#include "runtime/wide_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>

#include <windows.h>

#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

namespace forms {

namespace {

using quillfen::runtime::Utf16;
using quillfen::runtime::Utf8;

constexpr wchar_t kFormClass[] = L"QuillfenForm";
// Clear of IDOK and IDCANCEL, which the dialog manager sends for Return and
// Escape when no button claims them.
constexpr int kFirstControlId = 100;

struct FontDeleter {
    void operator()(HFONT font) const { ::DeleteObject(font); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

struct IconDeleter {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct WindowDeleter {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

HINSTANCE Instance()
{
    return ::GetModuleHandleW(nullptr);
}

// Without its window the program cannot go on: says what failed, and ends.
[[noreturn]] void FailToStart(const std::string &what)
{
    const std::string text = "Quillfen cannot start: " + what + " (error " + std::to_string(::GetLastError()) + ").";
    ::MessageBoxW(nullptr, Utf16(text).c_str(), L"Quillfen", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    std::exit(EXIT_FAILURE);
}

// A function of a system library, looked up when it is first needed: the
// common dialogs and the drop's calls pull in much of the shell, which would
// slow every start. Null where it is missing.
// Loaded from System32 alone, never from the program's folder or the working
// folder, where a planted DLL of the same name would otherwise win.
template <typename Function>
Function *SystemFunction(const wchar_t *library, const char *name)
{
    HMODULE module = ::GetModuleHandleW(library);
    if (!module)
        module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)))
                  : nullptr;
}

// The DPI calls are Windows 10's (version 1607), the lowest that Quillfen
// runs on (README), and are called directly.
UINT DpiOf(HWND window)
{
    if (window)
        if (const UINT dpi = ::GetDpiForWindow(window))
            return dpi;
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int Scale(int pixels, UINT dpi)
{
    return ::MulDiv(pixels, static_cast<int>(dpi), 96);
}

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

// The window size for a client area of this size at this dpi.
SIZE WindowSizeFor(int clientWidth, int clientHeight, UINT dpi)
{
    RECT rect{0, 0, Scale(clientWidth, dpi), Scale(clientHeight, dpi)};
    ::AdjustWindowRectExForDpi(&rect, kFormStyle, FALSE, 0, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int CALLBACK NoteFontFound(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found)
{
    *reinterpret_cast<bool *>(found) = true;
    return 0;
}

// The form's font at this dpi; where it is not installed, the font that
// the system uses for messages, at the same size.
UniqueFont MakeFont(const FormDescription &description, UINT dpi)
{
    LOGFONTW font{};
    font.lfHeight = -::MulDiv(description.fontPoints, static_cast<int>(dpi), 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    const std::wstring name = Utf16(description.fontName).substr(0, LF_FACESIZE - 1);
    std::copy(name.begin(), name.end(), font.lfFaceName);

    bool installed = false;
    const HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &font, NoteFontFound, reinterpret_cast<LPARAM>(&installed), 0);
    ::ReleaseDC(nullptr, screen);
    if (!installed) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            std::copy(std::begin(metrics.lfMessageFont.lfFaceName), std::end(metrics.lfMessageFont.lfFaceName),
                      font.lfFaceName);
    }
    return UniqueFont(::CreateFontIndirectW(&font));
}

UniqueIcon LoadMainIcon(int metric, UINT dpi)
{
    const int size = ::GetSystemMetricsForDpi(metric, dpi);
    return UniqueIcon(static_cast<HICON>(::LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, size, size, 0)));
}

// The program's own file, in UTF-8, however long its path.
std::string ExecutablePath()
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return Utf8(path);
}

std::string TextOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void RegisterFormClass()
{
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = FormProcedure;
        windowClass.hInstance = Instance();
        windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kFormClass;
        return ::RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        FailToStart("the window class could not be registered");
}

} // namespace

// ---- The application object -------------------------------------------------

struct TApplication::Native {
    // Set once the main form is closed: WM_QUIT has been seen, and Run ends.
    bool terminated = false;
    int exitCode = 0;
};

TApplication::TApplication(int &argc, char **argv, const quillfen::runtime::CommandLine &commandLine)
    : native_(std::make_unique<Native>())
{
    instance_ = this;
    if (commandLine.program.empty())
        return;
    const quillfen::runtime::CommandLineReading reading =
        quillfen::runtime::ReadProgramCommandLine(commandLine, argc, argv);
    if (reading.exitCode)
        EndWith(reading);
    else
        operands_ = reading.operands;
}

// A window program has no console: what it would print goes where a script
// sent its output, and is shown in a message box when it sent it nowhere
// (started from Explorer or a shortcut).
void TApplication::EndWith(const quillfen::runtime::CommandLineReading &reading)
{
    exitCode_ = reading.exitCode;
    if (const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE); err && err != INVALID_HANDLE_VALUE) {
        std::fwrite(reading.out.data(), 1, reading.out.size(), stdout);
        std::fwrite(reading.err.data(), 1, reading.err.size(), stderr);
        return;
    }
    const std::wstring text = Utf16(reading.out + reading.err);
    const std::wstring caption = Utf16(ApplicationTitleFromPath(ExecutablePath()));
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | (*reading.exitCode ? MB_ICONERROR : 0));
}

TApplication::~TApplication()
{
    instance_ = nullptr;
}

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    if (!::InitCommonControlsEx(&controls))
        FailToStart("the common controls could not be loaded");
    RegisterFormClass();
    title_ = ApplicationTitleFromPath(ExecutablePath());
}

namespace {

// Keys as in any dialog: Tab, Space, Return and the arrows among the
// controls of the form that the message is for.
void Handle(MSG &message)
{
    const HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    wchar_t className[32] = {};
    if (root && ::GetClassNameW(root, className, std::size(className)) && std::wstring_view(className) == kFormClass
        && ::IsDialogMessageW(root, &message))
        return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

} // namespace

int TApplication::Run()
{
    if (!mainForm_)
        return 1;
    mainForm_->Show();
    MSG message;
    while (!native_->terminated) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            native_->terminated = true;
            native_->exitCode = got == 0 ? static_cast<int>(message.wParam) : 1;
            break;
        }
        Handle(message);
    }
    return native_->exitCode;
}

void TApplication::ProcessMessages()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            native_->terminated = true;
            native_->exitCode = static_cast<int>(message.wParam);
            return;
        }
        Handle(message);
    }
}

// ---- Forms and controls ------------------------------------------------------

struct TForm::Native {
    TForm *form = nullptr;
    UniqueWindow window;
    UINT dpi = 96;
    UniqueFont font;
    UniqueIcon bigIcon, smallIcon;
    HWND focus = nullptr; // where the focus was when the form was last left

    // Places the controls and sets the font and icons for a new dpi.
    void Rescale(UINT newDpi);
};

struct TControl::Native {
    HWND window = nullptr; // destroyed with the form's window
    int id = 0;
};

HWND win32::WindowOf(const TForm &form)
{
    return form.GetNative().window.get();
}

HWND win32::WindowOf(const TControl &control)
{
    return control.GetNative().window;
}

void TForm::Native::Rescale(UINT newDpi)
{
    dpi = newDpi;
    font = MakeFont(form->Description(), dpi);
    for (TControl *control : form->Controls()) {
        const Bounds &bounds = control->Description().bounds;
        const HWND child = win32::WindowOf(*control);
        ::SetWindowPos(child, nullptr, Scale(bounds.left, dpi), Scale(bounds.top, dpi), Scale(bounds.width, dpi),
                       Scale(bounds.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    bigIcon = LoadMainIcon(SM_CXICON, dpi);
    smallIcon = LoadMainIcon(SM_CXSMICON, dpi);
    ::SendMessageW(window.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
    ::SendMessageW(window.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
}

namespace {

TForm *FormOf(HWND window)
{
    return reinterpret_cast<TForm *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

TControl *ControlWithId(TForm &form, int id)
{
    for (TControl *control : form.Controls())
        if (control->GetNative().id == id)
            return control;
    return nullptr;
}

// Files dropped from Explorer. While a dialog or message box of ours is
// open, the window is disabled, and it takes no drop.
void TakeDrop(TForm &form, HWND window, HDROP handle)
{
    using DragQueryFileFunction = UINT WINAPI(HDROP, UINT, LPWSTR, UINT);
    static auto *const dragQueryFile = SystemFunction<DragQueryFileFunction>(L"shell32.dll", "DragQueryFileW");
    static auto *const dragFinish = SystemFunction<void WINAPI(HDROP)>(L"shell32.dll", "DragFinish");
    struct DropDeleter {
        void operator()(HDROP drop) const
        {
            if (dragFinish)
                dragFinish(drop);
        }
    };
    std::unique_ptr<std::remove_pointer_t<HDROP>, DropDeleter> drop(handle);
    if (!dragQueryFile || !::IsWindowEnabled(window))
        return;
    std::vector<std::string> files;
    const UINT count = dragQueryFile(drop.get(), 0xFFFFFFFF, nullptr, 0);
    bool exact = true;
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(dragQueryFile(drop.get(), i, nullptr, 0) + 1, L'\0');
        name.resize(dragQueryFile(drop.get(), i, name.data(), static_cast<UINT>(name.size())));
        files.push_back(Utf8(name));
        exact = exact && (name.empty() || !files.back().empty());
    }
    drop.reset();
    // A name that UTF-8 cannot hold exactly (an unpaired surrogate) is
    // refused as the file dialogs refuse it, never taken as another name.
    if (!exact)
        ShowMessageBox(&form, quillfen::runtime::InvalidNameMessage, Application().Title(), MessageIcon::Error);
    else
        form.FilesDropped(files);
}

TButton *ButtonOf(TForm &form, HWND window)
{
    for (TControl *control : form.Controls())
        if (control->GetNative().window == window && control->Description().kind == ControlKind::Button)
            return static_cast<TButton *>(control);
    return nullptr;
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    TForm *form = FormOf(window);
    if (!form)
        return ::DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            if (TControl *control = ControlWithId(*form, LOWORD(wParam));
                control && control->Description().kind == ControlKind::Button)
                static_cast<TButton *>(control)->Click();
        return 0;
    case DM_GETDEFID:
        // Return presses the focused button, as in a dialog.
        if (TButton *button = ButtonOf(*form, ::GetFocus()))
            return MAKELRESULT(button->GetNative().id, DC_HASDEFID);
        return 0;
    case WM_ACTIVATE:
        // Keep the focus where it was while another window is active.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            if (focus && ::IsChild(window, focus))
                form->GetNative().focus = focus;
        } else if (const HWND focus = form->GetNative().focus; focus && ::IsWindowEnabled(focus)) {
            ::SetFocus(focus);
        } else if (const HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE)) {
            ::SetFocus(first);
        }
        return 0;
    case WM_DROPFILES:
        TakeDrop(*form, window, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // The form is laid out by hand: it is never maximized.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE)
            return 0;
        break;
    case WM_DPICHANGED: {
        form->GetNative().Rescale(HIWORD(wParam));
        const RECT *suggested = reinterpret_cast<const RECT *>(lParam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        ::ShowWindow(window, SW_HIDE);
        if (form == Application().MainForm())
            ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TForm::TForm(const FormDescription &description) : description_(description), native_(std::make_unique<Native>())
{
    native_->form = this;
    RegisterFormClass();
    const std::wstring caption = Utf16(description.caption);
    const SIZE size = WindowSizeFor(description.clientWidth, description.clientHeight, DpiOf(nullptr));
    native_->window.reset(::CreateWindowExW(0, kFormClass, caption.c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                            size.cx, size.cy, nullptr, nullptr, Instance(), this));
    if (!native_->window)
        FailToStart("the window \"" + std::string(description.caption) + "\" could not be made");
    native_->dpi = DpiOf(native_->window.get());
    // Per-monitor awareness: the window's own dpi may differ from the screen's.
    const SIZE scaled = WindowSizeFor(description.clientWidth, description.clientHeight, native_->dpi);
    ::SetWindowPos(native_->window.get(), nullptr, 0, 0, scaled.cx, scaled.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm::~TForm()
{
    // The window goes first, while nothing that it might ask about is gone.
    ::SetWindowLongPtrW(native_->window.get(), GWLP_USERDATA, 0);
    native_->window.reset();
    Application().FormDestroyed(this);
}

void TForm::Show()
{
    // Fonts, places and icons for the window's dpi, now that every control
    // is there; then the tab order of the description, in the z-order that
    // the dialog manager follows.
    native_->Rescale(native_->dpi);
    HWND previous = HWND_TOP;
    for (TControl *control : TabOrder()) {
        ::SetWindowPos(win32::WindowOf(*control), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = win32::WindowOf(*control);
    }
    // What DragAcceptFiles does, without loading the shell at every start.
    if (OnFileDrop)
        ::SetWindowLongPtrW(native_->window.get(), GWL_EXSTYLE,
                            ::GetWindowLongPtrW(native_->window.get(), GWL_EXSTYLE) | WS_EX_ACCEPTFILES);
    ::ShowWindow(native_->window.get(), SW_SHOWNORMAL);
    ::SetForegroundWindow(native_->window.get());
    if (const HWND first = ::GetNextDlgTabItem(native_->window.get(), nullptr, FALSE))
        ::SetFocus(first);
    Shown();
}

void TForm::Close()
{
    ::SendMessageW(native_->window.get(), WM_CLOSE, 0, 0);
}

bool TForm::Visible() const
{
    return ::IsWindowVisible(native_->window.get());
}

TControl::TControl(TForm &owner, std::string_view name, ControlKind kind)
    : description_(owner.Describe(name, kind))
    , native_(std::make_unique<Native>())
{
    native_->id = kFirstControlId + static_cast<int>(owner.Controls().size());
    const bool button = description_.kind == ControlKind::Button;
    // Labels never wrap, and show "&" as it is.
    const DWORD style = WS_CHILD | WS_VISIBLE | (button ? WS_TABSTOP | BS_PUSHBUTTON : SS_LEFTNOWORDWRAP | SS_NOPREFIX)
                        | (description_.enabled ? 0 : WS_DISABLED);
    const std::wstring text = Utf16(description_.text);
    const HWND parent = win32::WindowOf(owner);
    const UINT dpi = DpiOf(parent);
    const Bounds &bounds = description_.bounds;
    native_->window =
        ::CreateWindowExW(0, button ? L"BUTTON" : L"STATIC", text.c_str(), style, Scale(bounds.left, dpi),
                          Scale(bounds.top, dpi), Scale(bounds.width, dpi), Scale(bounds.height, dpi), parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(native_->id)), Instance(), nullptr);
    if (!native_->window)
        FailToStart("the control " + std::string(name) + " could not be made");
    owner.Adopt(this);
}

TControl::~TControl() = default;

std::string TControl::Caption() const
{
    return TextOf(native_->window);
}

bool TControl::Enabled() const
{
    return ::IsWindowEnabled(native_->window);
}

void TControl::SetEnabled(bool enabled)
{
    ::EnableWindow(native_->window, enabled);
}

bool TControl::Focused() const
{
    return ::GetFocus() == native_->window;
}

void TControl::SetFocus()
{
    ::SetFocus(native_->window);
}

// ---- Dialogs and messages ----------------------------------------------------

bool TFileDialog::Execute()
{
    // "description\0pattern;pattern\0...\0\0"
    std::wstring filter;
    for (const FilterEntry &entry : ParseFilter(Filter)) {
        filter += Utf16(entry.description) + L'\0';
        for (std::size_t i = 0; i < entry.patterns.size(); ++i)
            filter += (i ? L";" : L"") + Utf16(entry.patterns[i]);
        filter += L'\0';
    }
    filter += L'\0';

    // Room for the longest path that Windows knows.
    std::wstring file(32768, L'\0');
    const std::wstring offered = Utf16(FileName);
    std::copy_n(offered.begin(), std::min(offered.size(), file.size() - 1), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = win32::WindowOf(owner_);
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    // A name offered with its folder opens there; without one, InitialDir
    // does, as far as Windows lets it.
    const std::wstring initialDir = FileName.empty() ? Utf16(InitialDir) : std::wstring();
    if (!initialDir.empty())
        dialog.lpstrInitialDir = initialDir.c_str();
    // The file and its folder need not exist, there is no question before
    // replacing a file, and no extension is added. The working folder stays
    // where it was: the folder chosen would otherwise be busy, and could not
    // be removed or renamed, for as long as the program runs.
    dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    using FileDialogFunction = BOOL WINAPI(OPENFILENAMEW *);
    static auto *const getOpenFileName = SystemFunction<FileDialogFunction>(L"comdlg32.dll", "GetOpenFileNameW");
    static auto *const getSaveFileName = SystemFunction<FileDialogFunction>(L"comdlg32.dll", "GetSaveFileNameW");
    static auto *const extendedError = SystemFunction<DWORD WINAPI()>(L"comdlg32.dll", "CommDlgExtendedError");
    auto *const show = kind_ == Kind::Open ? getOpenFileName : getSaveFileName;
    const bool chosen = show && show(&dialog);
    if (std::string name = chosen ? Utf8(file.c_str()) : std::string(); !name.empty()) {
        FileName = std::move(name);
        return true;
    }
    // Cancelled, or failed: a failure is told, and no name is taken from it.
    // A name that UTF-8 cannot hold exactly (an unpaired surrogate) is one.
    const DWORD error = chosen ? FNERR_INVALIDFILENAME : show && extendedError ? extendedError() : CDERR_INITIALIZATION;
    if (error == 0)
        return false;
    const std::string text = error == FNERR_BUFFERTOOSMALL ? "The name chosen is too long."
                             : error == FNERR_INVALIDFILENAME
                                 ? std::string(quillfen::runtime::InvalidNameMessage)
                                 : "The file dialog failed (error " + std::to_string(error) + ").";
    ShowMessageBox(&owner_, text, Application().Title(), MessageIcon::Error);
    return false;
}

std::string AbsoluteFolderOf(const std::string &fileName)
{
    const std::wstring wide = Utf16(fileName);
    const DWORD size = wide.empty() ? 0 : ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {}; // not a name that Windows takes: the dialog's default
    std::wstring full(size, L'\0');
    wchar_t *name = nullptr;
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), &name);
    if (length == 0 || length >= size)
        return {};
    full.resize(name ? static_cast<std::size_t>(name - full.data()) : length);
    // "C:\pal\" becomes "C:\pal"; a drive's root keeps its backslash.
    if (full.size() > 1 && full.back() == L'\\' && full[full.size() - 2] != L':')
        full.pop_back();
    return Utf8(full);
}

void ShowMessageBox(TForm *owner, std::string_view text, std::string_view caption, MessageIcon icon)
{
    const UINT type = MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : 0) | (owner ? 0 : MB_TASKMODAL);
    ::MessageBoxW(owner ? win32::WindowOf(*owner) : nullptr, Utf16(text).c_str(), Utf16(caption).c_str(), type);
}

namespace {

// Escape reaches a dialog as the command IDCANCEL from no control. Wine's task
// dialog, which has no Cancel button to match it, lets it pass even when
// cancelling is allowed, and closes only on WM_CLOSE, as Alt+F4 and the
// close button send it; Windows closes on either. Made WM_CLOSE on both.
LRESULT CALLBACK EscapeCloses(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

HRESULT CALLBACK NoticeEvent(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR)
{
    if (notification == TDN_CREATED)
        ::SetWindowSubclass(window, EscapeCloses, 0, 0);
    return S_OK;
}

} // namespace

void ShowMessage(std::string_view text)
{
    // The common controls' task dialog: the manifest asks for version 6,
    // which has it. A message box where it cannot be shown.
    const std::string &title = Application().Title();
    TForm *owner = Application().MainForm();
    const std::wstring wideTitle = Utf16(title), wideText = Utf16(text);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    // Owned, so that the form waits; centred on the screen, not on it.
    config.hwndParent = owner && owner->Visible() ? win32::WindowOf(*owner) : nullptr;
    config.pszWindowTitle = wideTitle.c_str();
    config.pszContent = wideText.c_str();
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    // Escape, Alt+F4 and the close button close it, as they do a message box.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pfCallback = NoticeEvent;
    if (FAILED(::TaskDialogIndirect(&config, nullptr, nullptr, nullptr)))
        ShowMessageBox(nullptr, text, title, MessageIcon::None);
}

} // namespace forms
