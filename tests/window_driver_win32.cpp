// The window tests' driver for the Win32 back end. Under Wine it runs with
// the null display driver: real windows and dialogs, drawn nowhere. Modal
// windows are found among this thread's windows and answered from a timer,
// which their own message loops run.

#include "window_driver.h"

#include "test_support.h"

#include "app/Unit1.h"
#include "forms/forms.h"
#include "forms/win32/native.h"
#include "runtime/wide_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

namespace quillfen::testing {

namespace {

constexpr int kMessageBoxText = 0xFFFF; // the static that MessageBox puts its text in
constexpr int kMessageBoxIcon = stc1;

using quillfen::runtime::Utf16;
using quillfen::runtime::Utf8;

// Texts as the form layer has them: UTF-8.
std::string TextOf(HWND window)
{
    // The buffer takes 1023 characters and the closing null; a longer text is cut there. For a
    // null window nothing is written and the result is empty, so Look can pass on what GetDlgItem
    // returns without checking it first.
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return Utf8(text);
}

std::string ClassOf(HWND window)
{
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

// Button texts carry the mark of their access key: "&Save" becomes "Save", so that answers can be
// compared with what the user reads.
std::string WithoutAmpersands(std::string text)
{
    std::erase(text, '&');
    return text;
}

// Top-level windows only, so a form and a dialog over it are both in the list, but not their
// controls. The list is a snapshot: a window in it may be gone once messages have run.
std::vector<HWND> VisibleWindowsOfThisThread()
{
    std::vector<HWND> windows;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            if (::IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND> *>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// EnumChildWindows goes down through all levels, so controls inside a panel of the dialog are
// found too, not just its direct children.
std::vector<HWND> ChildrenOf(HWND parent)
{
    std::vector<HWND> children;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM found) {
            reinterpret_cast<std::vector<HWND> *>(found)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

std::vector<std::string> ButtonsOf(HWND dialog)
{
    std::vector<std::string> buttons;
    for (HWND child : ChildrenOf(dialog))
        if (::IsWindowVisible(child) && ClassOf(child) == "Button")
            buttons.push_back(WithoutAmpersands(TextOf(child)));
    return buttons;
}

// Reads a modal window while it is shown. The kind is told from the controls it has: the file
// dialog's name box comes first, then the message box's text static, and what has neither is read
// as a task dialog.
SeenModal Look(HWND dialog)
{
    SeenModal seen;
    seen.caption = TextOf(dialog);
    // A hidden owner is left out, so the owner stays empty unless the user could see the window
    // that the dialog belongs to.
    if (const HWND owner = ::GetWindow(dialog, GW_OWNER); owner && ::IsWindowVisible(owner))
        seen.owner = TextOf(owner);
    if (const HWND fileName = ::GetDlgItem(dialog, cmb13)) {
        // One dialog template serves both kinds, so the text of the OK button decides: "&Save"
        // gives SaveDialog, any other text, or none, gives OpenDialog.
        const std::string ok = WithoutAmpersands(TextOf(::GetDlgItem(dialog, IDOK)));
        seen.kind = ok.starts_with("Save") ? ModalKind::SaveDialog : ModalKind::OpenDialog;
        const HWND types = ::GetDlgItem(dialog, cmb1);
        const LRESULT count = ::SendMessageW(types, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t type[256] = {};
            ::SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(type));
            seen.filters.push_back(Utf8(type));
        }
        // CDM_GETFOLDERPATH returns the length it needs, or a negative value when it fails, so the
        // folder is taken only from a result above zero. A closing backslash is dropped, as in
        // "C:\Temp\", but a root such as "C:\" has just three characters and keeps its own, since
        // "C:" alone means something else.
        wchar_t folder[1024] = {};
        if (::SendMessageW(dialog, CDM_GETFOLDERPATH, std::size(folder), reinterpret_cast<LPARAM>(folder)) > 0) {
            seen.folder = Utf8(folder);
            if (seen.folder.size() > 3 && seen.folder.back() == '\\')
                seen.folder.pop_back();
        }
        // The dialog shows the offered name's file part, in its folder.
        seen.offeredName = TextOf(fileName);
        // With the folder "C:\Temp", the name "pal0.dat" becomes "C:\Temp\pal0.dat". An empty name
        // stays empty, and one that already has a backslash is taken as it is.
        if (!seen.offeredName.empty() && seen.offeredName.find('\\') == std::string::npos && !seen.folder.empty())
            seen.offeredName = seen.folder + '\\' + seen.offeredName;
    } else if (const HWND text = ::GetDlgItem(dialog, kMessageBoxText)) {
        seen.kind = ModalKind::Message;
        seen.text = TextOf(text);
        // LoadIcon with a null instance gives the system's shared icon, the same handle on each
        // call, so comparing handles is enough to know the error icon.
        const HWND icon = ::GetDlgItem(dialog, kMessageBoxIcon);
        seen.errorIcon =
            icon && ::IsWindowVisible(icon)
            && reinterpret_cast<HICON>(::SendMessageA(icon, STM_GETICON, 0, 0)) == ::LoadIcon(nullptr, IDI_ERROR);
        seen.buttons = ButtonsOf(dialog);
    } else {
        // The task dialog: its content in a static of its own.
        seen.kind = ModalKind::Message;
        for (HWND child : ChildrenOf(dialog)) {
            if (!::IsWindowVisible(child) || ClassOf(child) != "Static")
                continue;
            // SS_ICON is one value of the style's type field, not a bit of its own, so the field
            // is masked out before it is compared. The texts of the other visible statics are
            // joined in the order in which they are found.
            if ((::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                seen.errorIcon = true;
            else if (const std::string content = TextOf(child); !content.empty())
                seen.text += content;
        }
        seen.buttons = ButtonsOf(dialog);
    }
    return seen;
}

// Posts the press and the release with the bits a keyboard message carries: a repeat count of 1 in
// the low word and the scan code from bit 16 up. The release also has bit 30, the key was down
// before, and bit 31, the key is going up. Being posted, both pass through the message loop, where
// dialog keys such as Tab are handled.
void PostKey(HWND target, UINT down, UINT up, WPARAM key, LPARAM flags)
{
    const LPARAM scanCode = static_cast<LPARAM>(::MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageA(target, down, key, 1 | scanCode | flags);
    ::PostMessageA(target, up, key, 1 | scanCode | flags | (1L << 30) | (1L << 31));
}

// A key as the keyboard gives it, to the window that has the focus.
void PostKey(HWND target, Key key)
{
    switch (key) {
    case Key::Tab:
        PostKey(target, WM_KEYDOWN, WM_KEYUP, VK_TAB, 0);
        break;
    case Key::Space:
        PostKey(target, WM_KEYDOWN, WM_KEYUP, VK_SPACE, 0);
        break;
    case Key::Return:
        PostKey(target, WM_KEYDOWN, WM_KEYUP, VK_RETURN, 0);
        break;
    case Key::Escape:
        PostKey(target, WM_KEYDOWN, WM_KEYUP, VK_ESCAPE, 0);
        break;
    case Key::AltF4:
        // With Alt held, Windows sends the WM_SYSKEY messages and sets bit 29. The default window
        // procedure turns this F4 into a request to close, which a plain WM_KEYDOWN would not do.
        PostKey(target, WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F4, 1L << 29);
        break;
    }
}

// UTF-16 from UTF-8 that may also spell single surrogates, as Explorer may
// hand over names that UTF-8 cannot hold (InexactName).
std::wstring FromWtf8(std::string_view text)
{
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence: below 0x80 it is one byte, below 0xE0
        // two, below 0xF0 three, else four. The mask then keeps the lead byte's payload. For ED A0
        // 80 the length is 3, 0xED & 0x0F is 0xD, and the next two bytes add 0x20 and 0x00, which
        // makes 0xD800.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? byte : byte & (0x7F >> length);
        // The second condition keeps a sequence that is cut off at the end of the text from being
        // read past it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // Above 0xFFFF a point takes two UTF-16 units: 0x1F600 less 0x10000 is 0xF600, giving
        // 0xD83D and 0xDE00. Anything lower goes in as one unit, single surrogates included, which
        // a strict converter would refuse.
        if (point > 0xFFFF) {
            point -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (point >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(point);
        }
    }
    return wide;
}

bool IsEdit(HWND window)
{
    // Seven characters and the null are room enough: a longer class name is cut to seven and so
    // cannot equal "Edit".
    wchar_t kind[8] = {};
    return ::GetClassNameW(window, kind, 8) && std::wstring_view(kind) == L"Edit";
}

// Gives the answer to the dialog. The keys, commands and clicks are posted, not sent, so that the
// timer's callback returns before the dialog's own loop acts on them and closes it. An answer that
// does not fit the kind, such as Ok for a file dialog or Choose for a message, ends in the last
// branch and cancels.
void Respond(HWND dialog, const Answer &answer, ModalKind kind)
{
    const bool fileDialog = kind == ModalKind::OpenDialog || kind == ModalKind::SaveDialog;
    if (answer.action == Answer::Action::Press && answer.inNameBox) {
        // The name box is an edit field, or a combo box with one inside.
        HWND field = ::GetDlgItem(dialog, cmb13);
        if (field && !IsEdit(field)) {
            HWND inside = nullptr;
            ::EnumChildWindows(
                field,
                [](HWND child, LPARAM found) {
                    if (!IsEdit(child))
                        return TRUE;
                    *reinterpret_cast<HWND *>(found) = child;
                    // FALSE ends the enumeration at the first edit field found.
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&inside));
            field = inside;
        }
        // A missing name box fails the test, but the key still goes to the dialog, so that the run
        // goes on instead of leaving the modal loop waiting.
        EXPECT_NE(field, nullptr) << "no file dialog's name box";
        ::SetFocus(field ? field : dialog);
        PostKey(field ? field : dialog, answer.key);
    } else if (answer.action == Answer::Action::Press) {
        const HWND focus = ::GetFocus();
        // The focus counts only if it lies in this dialog. Otherwise the key would reach another
        // window of the thread, such as the form behind it.
        PostKey(focus && ::GetAncestor(focus, GA_ROOT) == dialog ? focus : dialog, answer.key);
    } else if (answer.action == Answer::Action::Choose && fileDialog) {
        ::SetDlgItemTextW(dialog, cmb13, Utf16(answer.fileName).c_str());
        ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else if (answer.action == Answer::Action::Ok && !fileDialog) {
        ::PostMessageA(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    } else {
        ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

// What the timer works on while Answering runs: the windows answered, by
// when, and which of seen each is.
struct Answered {
    std::size_t seen;
    DWORD at;
};
// The state of one call of Answering. Answers are taken from the front of left in the order in
// which windows appear, and each window adds one entry to seen. The map keeps a window that is
// still open at a later tick from being answered twice.
struct Answering {
    std::deque<Answer> left;
    std::vector<SeenModal> seen;
    std::map<HWND, Answered> answered;
};
// Points to a local of Win32Driver::Answering and is null outside it. The timer callback has no
// parameter for data of its own, so it finds its state here; one call of Answering must end before
// the next begins.
Answering *g_answering = nullptr;

// Runs at each tick, called by whichever message loop is dispatching, a modal dialog's own loop
// included. A tick answers at most one new window, and also looks at those answered earlier.
void CALLBACK AnswerModalWindows(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_answering)
        return;
    for (HWND window : VisibleWindowsOfThisThread()) {
        if (ClassOf(window) != "#32770")
            continue;
        // Still there a second after its answer: the answer did not close
        // it. Closed here, and said to have stayed open.
        if (const auto done = g_answering->answered.find(window); done != g_answering->answered.end()) {
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
            // 0x00000300 it is 0x400, or 1024 ms. The test of stayedOpen makes sure that a window
            // is closed from here only once.
            if (::GetTickCount() - done->second.at > 1000 && !g_answering->seen[done->second.seen].stayedOpen) {
                SeenModal &stayed = g_answering->seen[done->second.seen];
                stayed.stayedOpen = true;
                // A file dialog is cancelled as its Cancel button does: ended
                // from outside, it would return the name in its name box.
                if (stayed.kind == ModalKind::OpenDialog || stayed.kind == ModalKind::SaveDialog)
                    ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                else
                    ::EndDialog(window, IDCANCEL);
            }
            continue;
        }
        // Entered before anything else is done with the window: whileShown may run messages and so
        // bring this callback in again, which must then find the window already answered. The
        // index is the place that the push_back below is about to fill.
        g_answering->answered[window] = {g_answering->seen.size(), ::GetTickCount()};
        SeenModal seen = Look(window);
        const ModalKind kind = seen.kind;
        g_answering->seen.push_back(std::move(seen));
        // Windows beyond the listed answers get Cancel(), so an unexpected one does not hold up
        // the run; the caller sees it as an extra entry in the result.
        Answer answer = Cancel();
        if (!g_answering->left.empty()) {
            answer = std::move(g_answering->left.front());
            g_answering->left.pop_front();
        }
        if (answer.whileShown)
            answer.whileShown();
        Respond(window, answer, kind);
        // The list of windows may be out of date after whileShown and the answer, so the next
        // window waits for the next tick, which makes a new list.
        return;
    }
}

class Win32Driver : public WindowDriver {
public:
    void ShowAndActivate(forms::TForm &form) override
    {
        // Visibility and activation are checked once the pending messages have run. The focus, and
        // with it the keys that Press posts, depends on the form being the active window.
        form.Show();
        forms::Application().ProcessMessages();
        ASSERT_TRUE(form.Visible());
        ASSERT_EQ(::GetForegroundWindow(), forms::win32::WindowOf(form));
    }

    std::vector<SeenModal> Answering(std::vector<Answer> answers, const std::function<void()> &action) override
    {
        // The name is qualified because inside this method Answering alone means the method, not
        // the struct.
        testing::Answering answering{{answers.begin(), answers.end()}, {}, {}};
        g_answering = &answering;
        // Without a window the timer gets an id chosen by the system, and KillTimer needs that id.
        // The timer is still running during the ProcessMessages after the action, so modal windows
        // opened by messages that the action only posted are answered too.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, AnswerModalWindows);
        action();
        forms::Application().ProcessMessages();
        ::KillTimer(nullptr, timer);
        g_answering = nullptr;
        // Answers left over mean that fewer windows came than the test expected. Extra windows are
        // not a failure here; the caller compares the result.
        EXPECT_TRUE(answering.left.empty()) << answering.left.size() << " expected modal windows did not appear";
        return answering.seen;
    }

    void Click(forms::TButton &button) override
    {
        ::SendMessageA(forms::win32::WindowOf(button), BM_CLICK, 0, 0);
        forms::Application().ProcessMessages();
    }

    void SendClickMessage(forms::TButton &button) override
    {
        // Tells the parent of a click without going through the button itself, so the notification
        // arrives whatever state the button is in.
        const HWND window = forms::win32::WindowOf(button);
        ::SendMessageA(::GetParent(window), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(window), BN_CLICKED),
                       reinterpret_cast<LPARAM>(window));
        forms::Application().ProcessMessages();
    }

    // As Explorer drops files: WM_DROPFILES, posted, with the names in
    // global memory behind a DROPFILES header, which the window frees.
    void DropFiles(forms::TForm &form, const std::vector<std::string> &paths) override
    {
        // Each name ends in a null and one more null ends the list. "C:\a" and "C:\b" make 4 + 1 +
        // 4 + 1 + 1 = 11 units, or 22 bytes behind the header.
        std::wstring names;
        for (const std::string &path : paths)
            names += FromWtf8(path) + L'\0';
        names += L'\0';
        // Explorer drops only on a window that says it takes files.
        const HWND window = forms::win32::WindowOf(form);
        ASSERT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
        const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
        ASSERT_TRUE(memory);
        auto *header = static_cast<DROPFILES *>(::GlobalLock(memory));
        // pFiles is the offset of the names from the start of the block, and fWide says that they
        // are UTF-16. Both must agree with the memcpy below, which writes right behind the header.
        header->pFiles = sizeof(DROPFILES);
        header->fWide = TRUE;
        std::memcpy(header + 1, names.data(), names.size() * sizeof(wchar_t));
        ::GlobalUnlock(memory);
        ::PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        forms::Application().ProcessMessages();
    }

    void Press(forms::TForm &form, Key key) override
    {
        const HWND focus = ::GetFocus();
        PostKey(focus ? focus : forms::win32::WindowOf(form), key);
        forms::Application().ProcessMessages();
    }

    Size ClientSize(const forms::TForm &form) override
    {
        RECT client{};
        ::GetClientRect(forms::win32::WindowOf(form), &client);
        return {client.right - client.left, client.bottom - client.top};
    }

    forms::Bounds PixelBounds(const forms::TControl &control) override
    {
        const HWND window = forms::win32::WindowOf(control);
        // Screen coordinates are mapped to the parent's client area, taking the rectangle as its
        // two corner points. The result is in real pixels, not in the form's 96 dpi units.
        RECT rect{};
        ::GetWindowRect(window, &rect);
        ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT *>(&rect), 2);
        return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    }

    int Dpi(const forms::TForm &form) override
    {
        using GetDpiForWindowFunction = UINT WINAPI(HWND);
        // Looked up at run time, since older Windows has no GetDpiForWindow and a direct import
        // would keep the program from starting there. The screen's density then stands in for the
        // window's.
        auto *getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction *>(
            reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
        if (getDpiForWindow)
            return static_cast<int>(getDpiForWindow(forms::win32::WindowOf(form)));
        const HDC screen = ::GetDC(nullptr);
        const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
        return dpi;
    }

    int TextWidth(const forms::TControl &control) override
    {
        const HWND window = forms::win32::WindowOf(control);
        const std::string text = TextOf(window);
        const HDC dc = ::GetDC(window);
        // A fresh DC has the system font, so the control's own must be selected for the width to
        // be that of the text as drawn. The former font goes back before the DC is released.
        const auto font = reinterpret_cast<HGDIOBJ>(::SendMessageA(window, WM_GETFONT, 0, 0));
        const HGDIOBJ previous = ::SelectObject(dc, font);
        SIZE size{};
        const std::wstring wide = Utf16(text);
        ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        ::SelectObject(dc, previous);
        ::ReleaseDC(window, dc);
        return size.cx;
    }

    int RoomForText(const forms::TControl &control) override
    {
        const forms::Bounds bounds = PixelBounds(control);
        if (control.Description().kind == forms::ControlKind::Label)
            return bounds.width;
        // The bevel, and the focus rectangle inside it, on either side.
        return bounds.width - 2 * (::GetSystemMetrics(SM_CXEDGE) + 2);
    }

    bool MoveToScreenOfDpi(forms::TForm &form, int dpi) override
    {
        // Where the system would put it: the same place, the client area
        // scaled, as the message's suggestion says.
        const HWND window = forms::win32::WindowOf(form);
        RECT rect{};
        ::GetWindowRect(window, &rect);
        // The description holds the client size at 96 dpi: a width of 400 becomes 600 at 144.
        // AdjustWindowRectEx then adds the frame, moving left and top below zero, which is why the
        // size is taken as right less left and bottom less top.
        RECT client{0, 0, ::MulDiv(form.Description().clientWidth, dpi, 96),
                    ::MulDiv(form.Description().clientHeight, dpi, 96)};
        ::AdjustWindowRectEx(&client, static_cast<DWORD>(::GetWindowLongA(window, GWL_STYLE)), FALSE, 0);
        rect.right = rect.left + client.right - client.left;
        rect.bottom = rect.top + client.bottom - client.top;
        ::SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&rect));
        forms::Application().ProcessMessages();
        return true;
    }

    bool HasMaximizeButton(const forms::TForm &form) override
    {
        return ::GetWindowLongA(forms::win32::WindowOf(form), GWL_STYLE) & WS_MAXIMIZEBOX;
    }

    bool HasMinimizeButton(const forms::TForm &form) override
    {
        return ::GetWindowLongA(forms::win32::WindowOf(form), GWL_STYLE) & WS_MINIMIZEBOX;
    }

    void RequestMaximize(forms::TForm &form) override
    {
        ::SendMessageA(forms::win32::WindowOf(form), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        forms::Application().ProcessMessages();
    }

    bool Maximized(const forms::TForm &form) override { return ::IsZoomed(forms::win32::WindowOf(form)); }

    std::vector<std::string> OpenWindows() override
    {
        std::vector<std::string> captions;
        for (HWND window : VisibleWindowsOfThisThread())
            captions.push_back(TextOf(window));
        return captions;
    }
};

// Gives each test a form that is shown and active. TearDown destroys the form first and then runs
// the messages still waiting, so that none is left for the next test.
struct Win32WindowTest : ::testing::Test {
    void SetUp() override
    {
        forms::Application().CreateForm(form);
        Driver().ShowAndActivate(*form);
    }
    void TearDown() override
    {
        form.reset();
        forms::Application().ProcessMessages();
    }
    std::unique_ptr<TForm2> form;
};

// The width in pixels of the icon that the window gives for ICON_BIG or ICON_SMALL, or 0 if it has
// none. GetIconInfo makes new bitmaps that the caller must delete; the icon itself stays the
// window's. An icon without colours has only a mask, so that is measured instead.
int IconWidth(HWND window, WPARAM which)
{
    const auto icon = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, which, 0));
    ICONINFO info{};
    if (!icon || !::GetIconInfo(icon, &info))
        return 0;
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor)
        ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

// The window's icons, in its title bar and on the task bar, are drawn at
// the size that the screen's density asks for, not scaled up from 96 dpi's.
TEST_F(Win32WindowTest, TheIconsAreDrawnForTheScreensDensity)
{
    // The sizes are 32 and 16 scaled by dpi / 96, so 144 gives 48 and 24. The case of 96 comes
    // last, so the way back down from a higher density is tested as well.
    const struct {
        int dpi, big, small;
    } cases[] = {{144, 48, 24}, {192, 64, 32}, {96, 32, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dpi);
        Driver().MoveToScreenOfDpi(*form, c.dpi);
        EXPECT_EQ(IconWidth(forms::win32::WindowOf(*form), ICON_BIG), c.big);
        EXPECT_EQ(IconWidth(forms::win32::WindowOf(*form), ICON_SMALL), c.small);
    }
}

// A palette at a drive's root: both dialogs open in that root, not in the
// folder that the process last had current on that drive ("C:").
TEST_F(Win32WindowTest, APaletteAtADrivesRootOpensTheDialogsThere)
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // From a temp path like "C:\Temp\" the root is "C:\" and the drive "C:". The process id in the
    // file's name keeps runs at the same time apart, and CREATE_NEW refuses to overwrite a file
    // that is already there.
    const std::wstring root = std::wstring(temp).substr(0, 3), drive = root.substr(0, 2);
    const std::wstring palette = root + L"pal0-root-" + std::to_wstring(::GetCurrentProcessId()) + L".dat";
    {
        const HANDLE file = ::CreateFileW(palette.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << "no palette can be written at " << Utf8(root);
        const Bytes bytes = NumberedPaletteBytes();
        DWORD written = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(file);
    }
    // The drive's current folder, as a change of drive leaves it.
    const std::wstring variable = L"=" + drive;
    ::SetEnvironmentVariableW(variable.c_str(), std::wstring(temp).c_str());
    // Dropping the palette must bring up no modal window. The current folder of the drive has been
    // set to the temp folder by now, so a dialog given only "C:" would open there and not in the
    // root.
    EXPECT_EQ(Driver().Answering({}, [&] { Driver().DropFiles(*form, {Utf8(palette)}); }), std::vector<SeenModal>{});
    EXPECT_TRUE(form->Button3.Enabled());
    EXPECT_EQ(forms::AbsoluteFolderOf(Utf8(palette)), Utf8(root)) << "\"" << Utf8(drive) << "\" is not absolute";
    for (forms::TButton *button : {&form->Button3, &form->Button1}) {
        const std::vector<SeenModal> seen = Driver().Answering({Cancel()}, [&] { Driver().Click(*button); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].folder, Utf8(root)) << button->Caption();
    }
    ::SetEnvironmentVariableW(variable.c_str(), nullptr);
    ::DeleteFileW(palette.c_str());
}

} // namespace

WindowDriver &Driver()
{
    // Made at the first call and kept until the program ends, so all tests share one driver.
    static Win32Driver driver;
    return driver;
}

// A read-only file: Windows refuses to write it, even to an administrator.
std::string InexactName()
{
    return "pal0-\xED\xA0\x80.dat"; // U+D800, alone
}

std::string RefusedSaveName()
{
    // The folder and file are made once, at the first call; later calls return the same name. The
    // name has no ".dat", while the read-only file on disk does.
    static const std::string name = [] {
        char temp[MAX_PATH] = {};
        ::GetTempPathA(sizeof temp, temp);
        const std::string folder = std::string(temp) + "quillfen-refused-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(folder.c_str(), nullptr);
        const std::string file = folder + "\\pal0-ro.dat";
        const HANDLE handle =
            ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY, nullptr);
        ::CloseHandle(handle);
        // atexit takes a plain function, so the lambda can capture nothing and the folder must be
        // a static. It is built before the handler is registered, and so is destroyed only after
        // the handler has run.
        static const std::string removeAtExit = folder;
        std::atexit([] {
            // The order matters: DeleteFile refuses a read-only file until the attribute is
            // cleared, and RemoveDirectory takes only an empty folder.
            const std::string file = removeAtExit + "\\pal0-ro.dat";
            ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileA(file.c_str());
            ::RemoveDirectoryA(removeAtExit.c_str());
        });
        return folder + "\\pal0-ro";
    }();
    return name;
}

} // namespace quillfen::testing

int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    // Made after InitGoogleTest, which takes its own flags out of argc and argv, and kept alive
    // until all tests have run.
    forms::TApplication application(argc, argv);
    application.Initialize();
    return RUN_ALL_TESTS();
}
